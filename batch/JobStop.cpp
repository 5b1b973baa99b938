#include "batch/JobStop.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "batch/JobRows.h"

namespace mirvane {
namespace {

// Set by RequestJobStop; lock-free, so that a signal handler may set it.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The jobs running now, for WaitForJobsToEnd. Made once and never destroyed: a detached worker
// may still be on its way out of RunToEnd or a JobCount while the program ends.
struct Running {
  std::mutex mutex;
  std::condition_variable changed;
  int jobs = 0;  // guarded by mutex
};
Running& RunningJobs() {
  static Running* const running = new Running;
  return *running;
}

}  // namespace

void CountJobStart() {
  Running& running = RunningJobs();
  std::lock_guard hold(running.mutex);
  ++running.jobs;
}
void CountJobEnd() {
  Running& running = RunningJobs();
  std::lock_guard hold(running.mutex);
  --running.jobs;
  running.changed.notify_all();
}

void StopIfAsked() {
  if (stopRequested.load()) throw JobStopped{};
}

void RequestJobStop() noexcept { stopRequested.store(true); }
bool JobStopRequested() noexcept { return stopRequested.load(); }
void ClearJobStop() noexcept { stopRequested.store(false); }

bool WaitForJobsToEnd(std::chrono::milliseconds limit) {
  Running& running = RunningJobs();
  std::unique_lock hold(running.mutex);
  return running.changed.wait_for(hold, limit, [&] { return running.jobs == 0; });
}

JobCount::JobCount() { CountJobStart(); }
JobCount::~JobCount() { CountJobEnd(); }

}  // namespace mirvane
