#pragma once
// The signals that ask mirvane-cli to stop: SIGINT, SIGTERM and, where there is one, SIGHUP.
// The run then finishes the file it is working on, writes no other, and ends with the status
// 128 + the signal's number.

namespace mirvane::cli {

// Catches those signals: each asks the running job to stop (RequestJobStop) and is noted.
void CatchStopSignals();
// The first of those signals that arrived, or 0.
int StopSignal() noexcept;
// Its name, "SIGINT" and so on.
const char* StopSignalName(int signal) noexcept;

}  // namespace mirvane::cli
