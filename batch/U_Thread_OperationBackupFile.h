#pragma once
// The worker thread of the backup maintenance job.
#include <QThread>

#include "batch/Jobs.h"
#include "batch/Report.h"

// Runs the job once with the options it was made with, reporting to the sink, and ends with
// exactly one sink->EndOperation(). The sink must outlive the thread. A finished thread
// deletes itself, so the starter may keep no reference: (new
// Thread_OperationBackupFile(...))->start().
class Thread_OperationBackupFile : public QThread {
  Q_OBJECT
 public:
  Thread_OperationBackupFile(const mirvane::BackupJobOptions& options, mirvane::ReportSink* sink,
                             QObject* parent = nullptr);

 protected:
  void run() override;

 private:
  const mirvane::BackupJobOptions options_;
  mirvane::ReportSink* const sink_;
};
