#include "batch/U_Thread_DecodeFloder.h"

Thread_DecodeFloder::Thread_DecodeFloder(const mirvane::FolderJobOptions& options,
                                         mirvane::ReportSink* sink, QObject* parent)
    : JobThread(sink, parent), options_(options) {}

void Thread_DecodeFloder::RunJob(mirvane::ReportSink& sink, const mirvane::DateFormats& dates) {
  mirvane::RunDecodeJob(options_, sink, dates);
}
