#include "ui/ResultSink.h"

#include <QMetaObject>

#include "ui/QtText.h"
#include "ui/U_Result.h"

ResultSink::ResultSink(TfrmResult& window) : FWindow(window) {}

void ResultSink::CurrentFolder(const mirvane::Text& folder) {
  Post({Kind::Folder, PathToQString(folder), {}});
}

void ResultSink::ProgressStep() { Post({Kind::Step, {}, {}}); }

void ResultSink::AddResultItem(const mirvane::ResultRow& row) {
  // The texts are converted here, on the worker thread, to keep the UI thread's share small.
  Post({Kind::Row,
        {},
        {TextToQString(row.status), PathToQString(row.name), PathToQString(row.extension),
         PathToQString(row.folder), TextToQString(row.date), TextToQString(row.remark)}});
}

void ResultSink::EndOperation() { Post({Kind::End, {}, {}}); }

void ResultSink::Post(Report&& report) {
  bool first;
  {
    std::lock_guard lock(FMutex);
    first = FPending.empty();
    FPending.push_back(std::move(report));
  }
  if (first) QMetaObject::invokeMethod(&FWindow, [this] { Drain(); }, Qt::QueuedConnection);
}

void ResultSink::Drain() {
  std::vector<Report> reports;
  {
    std::lock_guard lock(FMutex);
    reports.swap(FPending);
  }
  // Rows in a run are appended together: nothing between them reads the list, and nothing
  // is drawn before this turn ends, so the result is that of appending them one by one.
  std::vector<ResultCells> rows;
  for (Report& report : reports) {
    switch (report.kind) {
      case Kind::Folder:
        FWindow.SetCurrentFolder(report.folder);
        break;
      case Kind::Step:
        FWindow.StepProgress();
        break;
      case Kind::Row:
        rows.push_back(std::move(report.cells));
        break;
      case Kind::End:
        FWindow.AddResultItems(std::move(rows));
        rows.clear();
        FWindow.OperationEnded();
        break;
    }
  }
  FWindow.AddResultItems(std::move(rows));
}
