#include "ui/ResultSink.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <iterator>

#include "batch/Paths.h"
#include "ui/QtText.h"
#include "ui/U_Result.h"

ResultSink::ResultSink(TfrmResult& window) : FWindow(window) {
  FFrame.setSingleShot(true);
  FFrame.setInterval(kFrameMillis);
  QObject::connect(&FFrame, &QTimer::timeout, &window, [this] { Drain(); });
}

void ResultSink::CurrentFolder(const mirvane::Text& folder) {
  Post({Kind::Folder, mirvane::PathToQString(folder), {}});
}

void ResultSink::ProgressStep() { Post({Kind::Step, {}, {}}); }

void ResultSink::AddResultItem(const mirvane::ResultRow& row) {
  // The texts are converted here, on the worker thread, to keep the UI thread's share small.
  Post({Kind::Row,
        {},
        {{mirvane::TextToQString(row.status), mirvane::PathToQString(row.name),
          mirvane::PathToQString(row.extension), mirvane::PathToQString(row.folder),
          mirvane::TextToQString(row.date), mirvane::TextToQString(row.remark)},
         row.path.empty() ? QString()
                          : mirvane::PathToQString(
                                mirvane::ExtractFolderPart(row.path, mirvane::kNativePathStyle)),
         row.modified}});
}

void ResultSink::EndOperation() { Post({Kind::End, {}, {}}); }

void ResultSink::Post(Report&& report) {
  // The drain is posted under the lock: once the UI thread can see the end notice, the
  // worker is done with this sink and the window, and may be gone.
  std::lock_guard lock(FMutex);
  const bool first = FPending.empty();
  FPending.push_back(std::move(report));
  if (first) QMetaObject::invokeMethod(&FFrame, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

void ResultSink::Drain() {
  {
    std::lock_guard lock(FMutex);
    if (FNext == FBacklog.size()) {
      FBacklog.clear();
      FNext = 0;
      FBacklog.swap(FPending);
    } else {
      std::move(FPending.begin(), FPending.end(), std::back_inserter(FBacklog));
      FPending.clear();
    }
  }
  QElapsedTimer clock;
  clock.start();
  // Rows in a run are appended together: nothing between them reads the list, and nothing
  // is drawn before this turn ends, so the result is that of appending them one by one.
  // The time is looked at every 1024 reports, once the rows among them are in the list.
  std::vector<ResultItem> rows;
  while (FNext < FBacklog.size()) {
    Report& report = FBacklog[FNext++];
    switch (report.kind) {
      case Kind::Folder:
        FWindow.SetCurrentFolder(report.folder);
        break;
      case Kind::Step:
        FWindow.StepProgress();
        break;
      case Kind::Row:
        rows.push_back(std::move(report.item));
        break;
      case Kind::End:
        FWindow.AddResultItems(std::move(rows));
        rows.clear();
        FWindow.OperationEnded();
        break;
    }
    if (FNext % 1024 == 0) {
      FWindow.AddResultItems(std::move(rows));
      rows.clear();
      if (clock.elapsed() >= FDrainMillis) break;
    }
  }
  FWindow.AddResultItems(std::move(rows));
  if (FNext < FBacklog.size()) {
    QMetaObject::invokeMethod(
        &FWindow, [this] { Drain(); }, Qt::QueuedConnection);
  } else {
    FBacklog.clear();
    FNext = 0;
  }
}
