#include "desk/Worker.h"

#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "batch/Jobs.h"

namespace mirvane::desk {
namespace {

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}
WorkerHook& Hook() {
  static WorkerHook hook;
  return hook;
}

// What the thread runs: the body, then the body goes (with what it holds: the hold, the
// receiver), and the count goes last.
struct CountedBody {
  std::shared_ptr<JobCount> count;
  std::function<void()> body;
  void operator()() {
    body();
    body = nullptr;
    count.reset();
  }
};

}  // namespace

bool StartWorker(std::function<void()> body) {
  // Counted before anything else: a stop asked for once this returns waits for the job.
  auto count = std::make_shared<JobCount>();
  WorkerHook hook;
  {
    std::lock_guard lock(HookMutex());
    hook = Hook();
  }
  if (hook && !hook()) return false;
  try {
    std::thread(CountedBody{std::move(count), std::move(body)}).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

WorkerHook SetWorkerHook(WorkerHook hook) {
  std::lock_guard lock(HookMutex());
  return std::exchange(Hook(), std::move(hook));
}

}  // namespace mirvane::desk
