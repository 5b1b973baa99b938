/*
 * Binds an encode job's settings to a callable; both constructors fill the same sink_, so the call
 * needs no case for who owns the sink.
 */
#include "batch/U_Thread_EncodeFloder.h"

#include <utility>

Thread_EncodeFloder::Thread_EncodeFloder(const mirvane::FolderJobOptions& options, mirvane::ReportSink* sink,
                           const mirvane::DateFormats& dates)
    : options_(options), sink_(std::shared_ptr<mirvane::ReportSink>(), sink), dates_(dates) {}

Thread_EncodeFloder::Thread_EncodeFloder(const mirvane::FolderJobOptions& options,
    std::shared_ptr<mirvane::ReportSink> sink, const mirvane::DateFormats& dates)
    : options_(options), sink_(std::move(sink)), dates_(dates) {}

// An exception leaving the job here would end the process through std::terminate.
void Thread_EncodeFloder::operator()() const noexcept { mirvane::RunEncodeJob(options_, *sink_, dates_); }
