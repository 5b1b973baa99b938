#pragma once
// The worker thread of the batch encode job.
#include "batch/JobThread.h"
#include "batch/Jobs.h"

// Runs RunEncodeJob once with the options it was made with (see mirvane::JobThread).
class Thread_EncodeFloder : public mirvane::JobThread {
  Q_OBJECT
 public:
  Thread_EncodeFloder(const mirvane::FolderJobOptions& options, mirvane::ReportSink* sink,
                      QObject* parent = nullptr);

 protected:
  void RunJob(mirvane::ReportSink& sink, const mirvane::DateFormats& dates) override;

 private:
  const mirvane::FolderJobOptions options_;
};
