#pragma once
// Starting a folder job's worker thread.
#include <functional>

class QThread;

namespace mirvane {

// Starts the worker running at once. When the system cannot start it, the worker is deleted
// and the result is false.
bool StartWorker(QThread* worker);

// Runs on each worker just before it is started (tests use it to make a start fail); an
// empty function removes it. Returns the one it replaces.
using WorkerHook = std::function<void(QThread& worker)>;
WorkerHook SetWorkerHook(WorkerHook hook);

}  // namespace mirvane
