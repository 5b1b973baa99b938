#include "batch/U_Thread_EncodeFloder.h"

#include "batch/QtDateText.h"

Thread_EncodeFloder::Thread_EncodeFloder(const mirvane::FolderJobOptions& options,
                                         mirvane::ReportSink* sink, QObject* parent)
    : QThread(parent), options_(options), sink_(sink) {
  connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void Thread_EncodeFloder::run() {
  mirvane::RunEncodeJob(options_, *sink_, mirvane::QtDateFormats());
}
