#include "batch/U_Thread_OperationBackupFile.h"

#include "batch/QtDateText.h"

Thread_OperationBackupFile::Thread_OperationBackupFile(const mirvane::BackupJobOptions& options,
                                                       mirvane::ReportSink* sink, QObject* parent)
    : QThread(parent), options_(options), sink_(sink) {
  connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void Thread_OperationBackupFile::run() {
  mirvane::RunBackupJob(options_, *sink_, mirvane::QtDateFormats());
}
