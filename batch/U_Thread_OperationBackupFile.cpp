/*
 * Runs a backup job from stored options, reporting to a sink that is either borrowed or shared.
 */
#include "batch/U_Thread_OperationBackupFile.h"

#include <utility>

Thread_OperationBackupFile::Thread_OperationBackupFile(const mirvane::BackupJobOptions& options, mirvane::ReportSink* sink,
                           const mirvane::DateFormats& dates)
    : options_(options), sink_(std::shared_ptr<mirvane::ReportSink>(), sink), dates_(dates) {}

Thread_OperationBackupFile::Thread_OperationBackupFile(const mirvane::BackupJobOptions& options,
    std::shared_ptr<mirvane::ReportSink> sink, const mirvane::DateFormats& dates)
    : options_(options), sink_(std::move(sink)), dates_(dates) {}

// The call dereferences sink_ unchecked, so neither constructor may be given a null sink.
void Thread_OperationBackupFile::operator()() const noexcept { mirvane::RunBackupJob(options_, *sink_, dates_); }
