#pragma once
// The worker thread of a folder job: a std::thread started at once and detached; the job owns
// its end (it releases its hold and hands over its end notice), and nothing waits for it.
#include <functional>

namespace mirvane::desk {

// Starts body on a new thread at once. False when the system cannot start one (body is then
// not run).
bool StartWorker(std::function<void()> body);

// Runs before each start; returning false makes the start fail as the system's would (tests).
// An empty function removes it. Returns the one it replaces.
using WorkerHook = std::function<bool()>;
WorkerHook SetWorkerHook(WorkerHook hook);

}  // namespace mirvane::desk
