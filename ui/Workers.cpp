#include "ui/Workers.h"

#include <QThread>
#include <utility>

namespace mirvane {
namespace {
WorkerHook& Hook() {
  static WorkerHook hook;
  return hook;
}
}  // namespace

bool StartWorker(QThread* worker) {
  if (Hook()) Hook()(*worker);
  worker->start();
  // A thread that started is running or, if it was quick, finished; its deletion waits for
  // this thread's event loop. One that failed to start is neither.
  if (worker->isRunning() || worker->isFinished()) return true;
  delete worker;
  return false;
}

WorkerHook SetWorkerHook(WorkerHook hook) { return std::exchange(Hook(), std::move(hook)); }

}  // namespace mirvane
