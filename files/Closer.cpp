#include "files/Closer.h"

#include <unistd.h>

#include <system_error>

namespace mirvane {
namespace {

// How many handed-over descriptors may wait for their close at once.
constexpr std::size_t kMostPending = 64;
// How many wait before a thread is woken for them (a divisor of kMostPending, so that a full
// queue always has woken threads).
constexpr std::size_t kWakeEvery = 4;
static_assert(kMostPending % kWakeEvery == 0);

}  // namespace

FileCloser::FileCloser(std::size_t threads) : wanted_(threads) {}

FileCloser::~FileCloser() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  // Whatever no thread took (there was none) is closed here.
  for (const int fd : pending_) ::close(fd);
}

void FileCloser::Close(FileHandle handle) {
  if (!handle) return;
  std::unique_lock<std::mutex> lock(mutex_);
  // The threads start with the first descriptor: a job that frees nothing starts none.
  while (threads_.size() < wanted_) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      wanted_ = threads_.size();
    }
  }
  if (threads_.empty()) {
    lock.unlock();
    handle.Reset();
    return;
  }
  room_.wait(lock, [this] { return pending_.size() < kMostPending; });
  pending_.push_back(handle.Take());
  // A thread is woken for every few descriptors rather than for each: each wake costs the
  // job's thread a switch, and a woken thread closes all that waits.
  const bool wake = pending_.size() % kWakeEvery == 0;
  lock.unlock();
  if (wake) work_.notify_one();
}

void FileCloser::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return ending_ || !pending_.empty(); });
    if (pending_.empty()) return;  // ending, and nothing left
    const int fd = pending_.front();
    pending_.pop_front();
    lock.unlock();
    room_.notify_one();
    // Nothing was written through these descriptors: a close error has nothing to report.
    ::close(fd);
    lock.lock();
  }
}

}  // namespace mirvane
