#pragma once
// Hands a job's reports from its worker thread to the result window on the UI thread.
#include <mutex>
#include <vector>

#include "batch/Report.h"
#include "ui/ResultListModel.h"

class TfrmResult;

// The calls may come from any one thread at a time; they are queued in the order made and
// applied on the window's thread in that order. One drain is posted when the queue turns
// non-empty, and it applies what was queued by then, so a fast job costs the UI thread one
// turn of its event loop per batch of reports rather than one per report. A drain stops
// after a short while and posts itself again, so a long backlog never stalls the window.
class ResultSink final : public mirvane::ReportSink {
 public:
  explicit ResultSink(TfrmResult& window);

  void CurrentFolder(const mirvane::Text& folder) override;
  void ProgressStep() override;
  void AddResultItem(const mirvane::ResultRow& row) override;
  void EndOperation() override;

  // UI thread: applies queued reports in order, for at most about kDrainMillis.
  void Drain();

  static constexpr int kDrainMillis = 20;

 private:
  enum class Kind { Folder, Step, Row, End };
  struct Report {
    Kind kind;
    QString folder;
    ResultCells cells;
  };
  void Post(Report&& report);

  TfrmResult& FWindow;
  std::mutex FMutex;
  std::vector<Report> FPending;  // guarded by FMutex
  std::vector<Report> FBacklog;  // UI thread only: taken from FPending, not yet applied
  std::size_t FNext = 0;         // the first report of FBacklog not yet applied
};
