#include "batch/U_Thread_EncodeFloder.h"

Thread_EncodeFloder::Thread_EncodeFloder(const mirvane::FolderJobOptions& options,
                                         mirvane::ReportSink* sink, QObject* parent)
    : JobThread(sink, parent), options_(options) {}

void Thread_EncodeFloder::RunJob(mirvane::ReportSink& sink, const mirvane::DateFormats& dates) {
  mirvane::RunEncodeJob(options_, sink, dates);
}
