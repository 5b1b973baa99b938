#include "desk/Worker.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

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

}  // namespace

bool StartWorker(std::function<void()> body) {
  WorkerHook hook;
  {
    std::lock_guard lock(HookMutex());
    hook = Hook();
  }
  if (hook && !hook()) return false;
  try {
    std::thread(std::move(body)).detach();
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
