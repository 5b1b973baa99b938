#pragma once
// The worker of the batch decode job: what its thread runs, once.
#include <memory>

#include "batch/Jobs.h"
#include "batch/Report.h"

// RunDecodeJob with the options it was made with, reporting to sink with the date formats given;
// the job ends with exactly one sink->EndOperation(). A sink given as a pointer must outlive the
// run; one given shared lives at least as long as the worker (the windows' queue, which the
// windows detach when they go first). The windows start it on a thread of its own
// (desk/Worker.h) and keep no reference to it.
class Thread_DecodeFloder {
 public:
  Thread_DecodeFloder(const mirvane::FolderJobOptions& options, mirvane::ReportSink* sink,
               const mirvane::DateFormats& dates = mirvane::kPlainDateFormats);
  Thread_DecodeFloder(const mirvane::FolderJobOptions& options, std::shared_ptr<mirvane::ReportSink> sink,
      const mirvane::DateFormats& dates = mirvane::kPlainDateFormats);

  void operator()() const noexcept;

 private:
  mirvane::FolderJobOptions options_;
  std::shared_ptr<mirvane::ReportSink> sink_;
  mirvane::DateFormats dates_;
};
