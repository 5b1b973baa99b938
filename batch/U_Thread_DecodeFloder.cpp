/*
 * Packs a decode job's options, sink and date formats into a callable object that a thread can run
 * later.
 */
#include "batch/U_Thread_DecodeFloder.h"

#include <utility>

// The empty owner makes sink_ a plain borrowed pointer, so destroying the worker never deletes the
// sink.
Thread_DecodeFloder::Thread_DecodeFloder(const mirvane::FolderJobOptions& options, mirvane::ReportSink* sink,
                           const mirvane::DateFormats& dates)
    : options_(options), sink_(std::shared_ptr<mirvane::ReportSink>(), sink), dates_(dates) {}

Thread_DecodeFloder::Thread_DecodeFloder(const mirvane::FolderJobOptions& options,
    std::shared_ptr<mirvane::ReportSink> sink, const mirvane::DateFormats& dates)
    : options_(options), sink_(std::move(sink)), dates_(dates) {}

void Thread_DecodeFloder::operator()() const noexcept { mirvane::RunDecodeJob(options_, *sink_, dates_); }
