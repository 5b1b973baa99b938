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
  // UI thread: applies queued reports (current folder, gauge step, rows, the end notice).
  void Drain();
  // The time one drain may take; at 0 a drain applies one share of 1024 reports (tests).
  void SetDrainMillis(int millis);
  static constexpr int kDrainMillis = 20;
  static constexpr int kFrameMillis = 16;

  // The start of an operation: rows removed, current folder emptied, gauge minimum then
  // progress set to 0, flag "no".
  void Reset();
  // The operation's header: title (UTF-8), gauge maximum (the count), root folder as typed.
  void SetHeader(const Text& title, std::int32_t gaugeMax, const Text& rootFolder);
  // The end of an operation: current folder emptied, flag "yes".
  void MarkEnded();
  // From Reset until MarkEnded.
  bool Running() const;
  // What the end notice runs (the main window's EndOperation); MarkEnded until set.
  void SetEndHandler(std::function<void()> handler);
  // What a granted close runs after hiding the window (showing the main window).
  void SetClosedHandler(std::function<void()> handler);

  // Every way of asking the window to close: refused (false, silently) while running; else the
  // window is hidden and the closed handler runs, and the result is true.
  bool CloseRequested();

  const GaugeValues& Gauge() const;
  const Text& CurrentFolder() const;
  const Text& Title() const;
  const Text& RootFolder() const;
  const char* Flag() const;  // "no" or "yes"
  ResultRows& Rows();
  const ResultRows& Rows() const;
};

}  // namespace mirvane::desk
