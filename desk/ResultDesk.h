#pragma once
// The heart of the result window: its header, gauge, current folder, flag and rows, the queue
// that brings a job's reports from its worker thread, and the close request refused while a
// job runs. The face shows what this holds and tells it of the UI thread's events.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "batch/Report.h"
#include "desk/Face.h"
#include "desk/Gauge.h"
#include "desk/ResultRows.h"

namespace mirvane::desk {

// Turns a path or a text of a row into UTF-16 for showing; called on the worker thread.
// The Qt face passes QFile::decodeName's, the Win32 face the active code page's conversion.
using PathToUtf16 = std::u16string (*)(const Text& path);

class ResultDesk {
 public:
  ResultDesk(ResultFace& face, PathToUtf16 pathText);
  ~ResultDesk();

  // The receiver a job reports to, from its worker thread. Reports are queued in the order
  // made; when the queue turns non-empty the face is woken, and each Drain applies what is
  // queued, in order, for at most about kDrainMillis, then wakes the face again if more is
  // left: a fast job costs the window one update per frame, and a long backlog never stalls it.
  ReportSink& Sink();
  // The same receiver, shared with the job that reports to it: it outlives this desk as long
  // as the job holds it, and once this desk is gone it drops what it is given (the windows
  // may go while a job that would not stop still runs).
  std::shared_ptr<ReportSink> JobSink();
  // UI thread: applies queued reports (current folder, gauge step, rows, the end notice).
  void Drain();
  // The time one drain may take; at 0 a drain applies one share of 1024 reports (tests).
  void SetDrainMillis(int millis);
  static constexpr int kDrainMillis = 20;
  static constexpr int kFrameMillis = 16;

  // UI thread: appends rows as a drain does (faces' tests, rows made on the UI thread).
  void AddRows(std::vector<ResultEntry>&& rows);

  // The start of an operation: rows removed, current folder emptied, gauge minimum then
  // progress set to 0, flag "no".
  void Reset();
  // The operation's header: title (UTF-8), gauge maximum (the count), root folder as typed.
  void SetHeader(const Text& title, std::int32_t gaugeMax, const Text& rootFolder);
  // The end of an operation: current folder emptied, flag "yes".
  void MarkEnded();
  // Shows or hides the result window.
  void Show(bool shown);
  // From Reset until MarkEnded.
  bool Running() const;
  // What the end notice runs (the main window's EndOperation); MarkEnded until set.
  void SetEndHandler(std::function<void()> handler);
  // What a granted close runs after hiding the window (showing the main window).
  void SetClosedHandler(std::function<void()> handler);

  // Every way of asking the window to close: refused (false, silently) until an operation has
  // ended (before the first one too, as the flag reads "no"); else the
  // window is hidden and the closed handler runs, and the result is true.
  bool CloseRequested();

  const GaugeValues& Gauge() const;
  const Text& CurrentFolder() const;
  const Text& Title() const;
  const Text& RootFolder() const;
  const char* Flag() const;  // "no" or "yes"
  ResultRows& Rows();
  const ResultRows& Rows() const;

 private:
  class Queue;
  enum class Kind { kFolder, kStep, kRow, kEnd };
  struct Report {
    Kind kind;
    Text folder;
    ResultEntry entry;
  };
  void Post(Report&& report);
  void SetGauge(const GaugeValues& values);
  void SetCurrentFolder(const Text& folder);

  ResultFace& face_;
  PathToUtf16 pathText_;
  std::shared_ptr<Queue> sink_;
  std::mutex mutex_;
  std::vector<Report> pending_;  // guarded by mutex_
  std::vector<Report> backlog_;  // UI thread only: taken from pending_, not yet applied
  std::size_t next_ = 0;         // the first report of backlog_ not yet applied
  int drainMillis_ = kDrainMillis;
  GaugeValues gauge_;
  Text currentFolder_;
  Text title_;
  Text rootFolder_;
  const char* flag_ = "no";
  bool running_ = false;
  ResultRows rows_;
  std::function<void()> endHandler_;
  std::function<void()> closedHandler_;
};

}  // namespace mirvane::desk
