#pragma once
// Hands a job's reports from its worker thread to the result window on the UI thread.
#include <QTimer>
#include <mutex>
#include <vector>

#include "batch/Report.h"
#include "ui/ResultListModel.h"

class TfrmResult;

// The calls may come from any one thread at a time; they are queued in the order made and
// applied on the window's thread in that order. When the queue turns non-empty the window's
// thread is asked to drain it one frame later, and the drain applies everything queued by
// then: a fast job costs the window one update and one repaint per frame, not per file. A
// drain stops after a short while and posts itself again, so a long backlog never stalls
// the window.
class ResultSink final : public mirvane::ReportSink {
 public:
  explicit ResultSink(TfrmResult& window);

  void CurrentFolder(const mirvane::Text& folder) override;
  void ProgressStep() override;
  void AddResultItem(const mirvane::ResultRow& row) override;
  void EndOperation() override;

  // UI thread: applies queued reports in order, for at most about kDrainMillis.
  void Drain();
  // The time one drain may take (kDrainMillis unless set); at 0 a drain applies one share of
  // 1024 reports, so that tests see a backlog spread over turns however fast the machine is.
  void SetDrainMillis(int millis) { FDrainMillis = millis; }

  static constexpr int kDrainMillis = 20;
  static constexpr int kFrameMillis = 16;

 private:
  enum class Kind { Folder, Step, Row, End };
  struct Report {
    Kind kind;
    QString folder;
    ResultItem item;
  };
  void Post(Report&& report);

  TfrmResult& FWindow;
  QTimer FFrame;  // the window's thread: fires the next drain
  std::mutex FMutex;
  std::vector<Report> FPending;  // guarded by FMutex
  std::vector<Report> FBacklog;  // UI thread only: taken from FPending, not yet applied
  std::size_t FNext = 0;         // the first report of FBacklog not yet applied
  int FDrainMillis = kDrainMillis;
};
