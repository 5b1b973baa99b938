#pragma once
// The worker thread of the backup maintenance job.
#include "batch/JobThread.h"
#include "batch/Jobs.h"

// Runs RunBackupJob once with the options it was made with (see mirvane::JobThread).
class Thread_OperationBackupFile : public mirvane::JobThread {
  Q_OBJECT
 public:
  Thread_OperationBackupFile(const mirvane::BackupJobOptions& options, mirvane::ReportSink* sink,
                             QObject* parent = nullptr);

 protected:
  void RunJob(mirvane::ReportSink& sink, const mirvane::DateFormats& dates) override;

 private:
  const mirvane::BackupJobOptions options_;
};
