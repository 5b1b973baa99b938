#pragma once
// Closing descriptors away from the job's own thread.
//
// When a folder job replaces or deletes a file, the old file is freed by the last close of a
// descriptor that still holds it. On a disk mounted with online discard that close waits for
// the device to discard the freed blocks, once for every file. A job that holds the old file
// open until its replacement is in place and hands the descriptor over here waits for none
// of it: helper threads do the closing, several at a time, while the job goes on.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "files/Files.h"

namespace mirvane {

class FileCloser {
 public:
  explicit FileCloser(std::size_t threads = 8);
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;
  // Returns once every descriptor handed over is closed.
  ~FileCloser();

  // Closes the descriptor soon, on a helper thread (or here, when no thread can be had).
  // Waits while many handed-over descriptors are still open, so that they stay few.
  void Close(FileHandle handle);

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable room_;
  std::deque<int> pending_;
  std::vector<std::thread> threads_;
  std::size_t wanted_;
  bool ending_ = false;
};

}  // namespace mirvane
