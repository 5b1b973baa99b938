#pragma once
// The stop that a signal or the program's end asks of every folder job, and the count of the
// jobs running, which a stop waits for.
#include <chrono>

namespace mirvane {

// Asks every folder job of this process to stop: each finishes the file it is working on
// (or abandons its temporary file) and then ends as an error outside a file's work would,
// writing nothing more; an output tree still gets its folders' modes back. Safe to call from a
// signal handler. The request stands until ClearJobStop.
void RequestJobStop() noexcept;
bool JobStopRequested() noexcept;
void ClearJobStop() noexcept;
// Waits until no job of this process is running, or the time has passed; true when none is.
// A job runs from the start of RunEncodeJob (RunDecodeJob, RunBackupJob) until its end notice
// has been handed over, and, for a job started on a thread of its own, from the moment the
// JobCount made before its start until that goes.
[[nodiscard]] bool WaitForJobsToEnd(std::chrono::milliseconds limit);

// Counts a job as running for as long as it lives: made by whoever starts a worker, before
// the thread is started, and let go by the worker when its job has ended (or at once when no
// thread could start), so that a stop asked for just after the start waits for the job.
class JobCount {
 public:
  JobCount();
  ~JobCount();
  JobCount(const JobCount&) = delete;
  JobCount& operator=(const JobCount&) = delete;
};

}  // namespace mirvane
