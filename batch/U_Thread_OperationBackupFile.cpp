#include "batch/U_Thread_OperationBackupFile.h"

Thread_OperationBackupFile::Thread_OperationBackupFile(const mirvane::BackupJobOptions& options,
                                                       mirvane::ReportSink* sink, QObject* parent)
    : JobThread(sink, parent), options_(options) {}

void Thread_OperationBackupFile::RunJob(mirvane::ReportSink& sink,
                                        const mirvane::DateFormats& dates) {
  mirvane::RunBackupJob(options_, sink, dates);
}
