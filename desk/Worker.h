#pragma once
// The worker thread of a folder job: a std::thread started at once and detached; the job owns
// its end (it releases its hold and hands over its end notice). The job counts as running
// (WaitForJobsToEnd) from the call that starts it until its thread has let go of everything
// it was given; a stop at quitting waits for that.
#include <functional>

namespace mirvane::desk {

// Starts body on a new thread at once, counted as a running job from this call until body has
// returned and is gone. False when the system cannot start one (body is then not run, and
// nothing stays counted).
bool StartWorker(std::function<void()> body);

// Runs before each start; returning false makes the start fail as the system's would (tests).
// An empty function removes it. Returns the one it replaces.
using WorkerHook = std::function<bool()>;
WorkerHook SetWorkerHook(WorkerHook hook);

}  // namespace mirvane::desk
