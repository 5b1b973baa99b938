#pragma once
// What the batch jobs' worker threads share: run the job once, then delete the thread.
#include <QThread>

#include "batch/Report.h"

namespace mirvane {

// Runs RunJob once on the thread, with the system locale's date formats, reporting to the
// sink; the job ends with exactly one sink->EndOperation(). The sink must outlive the thread.
// A finished thread deletes itself, so the starter may keep no reference:
// (new Thread_EncodeFloder(...))->start().
class JobThread : public QThread {
  Q_OBJECT
 protected:
  JobThread(ReportSink* sink, QObject* parent);

  // The job itself: the one thing each worker thread adds.
  virtual void RunJob(ReportSink& sink, const DateFormats& dates) = 0;

 private:
  void run() final;

  ReportSink* const sink_;
};

}  // namespace mirvane
