#include "batch/U_Thread_DecodeFloder.h"

#include "batch/QtDateText.h"

Thread_DecodeFloder::Thread_DecodeFloder(const mirvane::FolderJobOptions& options,
                                         mirvane::ReportSink* sink, QObject* parent)
    : QThread(parent), options_(options), sink_(sink) {
  connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void Thread_DecodeFloder::run() {
  mirvane::RunDecodeJob(options_, *sink_, mirvane::QtDateFormats());
}
