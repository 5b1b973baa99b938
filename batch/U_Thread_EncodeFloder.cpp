#include "batch/U_Thread_EncodeFloder.h"

Thread_EncodeFloder::Thread_EncodeFloder(const mirvane::FolderJobOptions& options, mirvane::ReportSink* sink,
                           const mirvane::DateFormats& dates)
    : options_(options), sink_(sink), dates_(dates) {}

void Thread_EncodeFloder::operator()() const noexcept { mirvane::RunEncodeJob(options_, *sink_, dates_); }
