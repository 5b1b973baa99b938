#include "batch/U_Thread_DecodeFloder.h"

Thread_DecodeFloder::Thread_DecodeFloder(const mirvane::FolderJobOptions& options, mirvane::ReportSink* sink,
                           const mirvane::DateFormats& dates)
    : options_(options), sink_(sink), dates_(dates) {}

void Thread_DecodeFloder::operator()() const noexcept { mirvane::RunDecodeJob(options_, *sink_, dates_); }
