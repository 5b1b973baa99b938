#include "cli/StopSignals.h"

#include <signal.h>

#include <atomic>

#include "batch/Jobs.h"

namespace mirvane::cli {
namespace {

std::atomic<int> arrived{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int signal) {
  int none = 0;
  arrived.compare_exchange_strong(none, signal);
  RequestJobStop();
#ifdef _WIN32
  // The C runtime puts the default back before it calls a handler: a second Ctrl+C is
  // caught as well.
  ::signal(signal, OnStopSignal);
#endif
}

}  // namespace

void CatchStopSignals() {
#ifdef _WIN32
  ::signal(SIGINT, OnStopSignal);
  ::signal(SIGTERM, OnStopSignal);
#else
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Reads and writes go on where the signal met them: the file at hand is finished.
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
#endif
}

int StopSignal() noexcept { return arrived.load(); }

const char* StopSignalName(int signal) noexcept {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
#ifdef SIGHUP
    case SIGHUP:
      return "SIGHUP";
#endif
  }
  return "a signal";
}

}  // namespace mirvane::cli
