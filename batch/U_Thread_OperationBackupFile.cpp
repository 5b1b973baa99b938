#include "batch/U_Thread_OperationBackupFile.h"

Thread_OperationBackupFile::Thread_OperationBackupFile(const mirvane::BackupJobOptions& options, mirvane::ReportSink* sink,
                           const mirvane::DateFormats& dates)
    : options_(options), sink_(sink), dates_(dates) {}

void Thread_OperationBackupFile::operator()() const noexcept { mirvane::RunBackupJob(options_, *sink_, dates_); }
