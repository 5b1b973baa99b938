/*
 * Runs a job once on its own thread, which then disposes of itself.
 */
#include "batch/JobThread.h"

#include "batch/QtDateText.h"

namespace mirvane {

JobThread::JobThread(ReportSink* sink, QObject* parent) : QThread(parent), sink_(sink) {
  // Deletion happens in the creating thread's event loop, after run() has returned.
  connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void JobThread::run() { RunJob(*sink_, QtDateFormats()); }

}  // namespace mirvane
