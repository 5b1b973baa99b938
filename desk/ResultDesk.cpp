#include "desk/ResultDesk.h"

#include <chrono>
#include <iterator>
#include <string_view>
#include <utility>

#include "batch/Paths.h"
#include "codec/CodePage.h"

namespace mirvane::desk {

// The receiver a job reports to: queues each report for the UI thread. The job shares it, so
// it lives as long as the job; the desk detaches it when it goes first, and from then on it
// takes the job's reports and drops them.
class ResultDesk::Queue final : public ReportSink {
 public:
  Queue(ResultDesk& desk, PathToUtf16 pathText) : desk_(&desk), pathText_(pathText) {}

  void CurrentFolder(const Text& folder) override { Post({Kind::kFolder, folder, {}}); }
  void ProgressStep() override { Post({Kind::kStep, {}, {}}); }
  void AddResultItem(const ResultRow& row) override {
    // The texts are converted here, on the worker thread, to keep the UI thread's share small.
    const PathToUtf16 path = pathText_;
    ResultEntry entry{{ToWide(row.status, CodePage::Utf8), path(row.name), path(row.extension),
                       path(row.folder), ToWide(row.date, CodePage::Utf8),
                       ToWide(row.remark, CodePage::Utf8)},
                      row.path.empty() ? std::u16string()
                                       : path(ExtractFolderPart(row.path, kNativePathStyle)),
                      row.modified};
    Post({Kind::kRow, {}, std::move(entry)});
  }
  void EndOperation() override { Post({Kind::kEnd, {}, {}}); }

  // The desk goes: once this returns, no report reaches it or its face.
  void Detach() {
    std::lock_guard lock(mutex_);
    desk_ = nullptr;
  }

 private:
  void Post(ResultDesk::Report&& report) {
    std::lock_guard lock(mutex_);
    if (desk_) desk_->Post(std::move(report));
  }

  std::mutex mutex_;
  ResultDesk* desk_;  // guarded by mutex_; null once the desk is gone
  const PathToUtf16 pathText_;
};

ResultDesk::ResultDesk(ResultFace& face, PathToUtf16 pathText)
    : face_(face), pathText_(pathText), sink_(std::make_shared<Queue>(*this, pathText)) {}

ResultDesk::~ResultDesk() { sink_->Detach(); }

ReportSink& ResultDesk::Sink() { return *sink_; }

std::shared_ptr<ReportSink> ResultDesk::JobSink() { return sink_; }

void ResultDesk::SetDrainMillis(int millis) { drainMillis_ = millis; }

void ResultDesk::Post(Report&& report) {
  // The face is woken under the lock: once the UI thread can see the end notice, the worker
  // is done with this desk, and may be gone.
  std::lock_guard lock(mutex_);
  const bool first = pending_.empty();
  pending_.push_back(std::move(report));
  if (first) face_.Wake();
}

void ResultDesk::Drain() {
  {
    std::lock_guard lock(mutex_);
    if (next_ == backlog_.size()) {
      backlog_.clear();
      next_ = 0;
      backlog_.swap(pending_);
    } else {
      std::move(pending_.begin(), pending_.end(), std::back_inserter(backlog_));
      pending_.clear();
    }
  }
  const auto start = std::chrono::steady_clock::now();
  // Rows in a run are appended together: nothing between them reads the list, and nothing
  // is drawn before this turn ends, so the result is that of appending them one by one.
  // The time is looked at every 1024 reports, once the rows among them are in the list.
  std::vector<ResultEntry> rows;
  while (next_ < backlog_.size()) {
    Report& report = backlog_[next_++];
    switch (report.kind) {
      case Kind::kFolder:
        SetCurrentFolder(report.folder);
        break;
      case Kind::kStep: {
        GaugeValues gauge = gauge_;
        if (gauge.progress < gauge.maxValue) SetProgress(gauge, gauge.progress + 1);
        SetGauge(gauge);
        break;
      }
      case Kind::kRow:
        rows.push_back(std::move(report.entry));
        break;
      case Kind::kEnd:
        AddRows(std::move(rows));
        rows.clear();
        if (endHandler_)
          endHandler_();
        else
          MarkEnded();
        break;
    }
    if (next_ % 1024 == 0) {
      AddRows(std::move(rows));
      rows.clear();
      if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(drainMillis_))
        break;
    }
  }
  AddRows(std::move(rows));
  if (next_ < backlog_.size()) {
    face_.DrainLater();
  } else {
    backlog_.clear();
    next_ = 0;
  }
}

void ResultDesk::AddRows(std::vector<ResultEntry>&& rows) {
  if (rows.empty()) return;
  const bool moves = rows_.AppendAtEnd(std::move(rows));
  face_.RowsChanged();
  if (!moves) return;
  face_.RowsMoving();
  rows_.MergeAppended();
  face_.RowsChanged();
}

void ResultDesk::SetGauge(const GaugeValues& values) {
  if (values.minValue == gauge_.minValue && values.maxValue == gauge_.maxValue &&
      values.progress == gauge_.progress) {
    return;
  }
  gauge_ = values;
  face_.ShowGauge(gauge_.minValue, gauge_.maxValue, gauge_.progress);
}

void ResultDesk::SetCurrentFolder(const Text& folder) {
  if (folder == currentFolder_) return;
  currentFolder_ = folder;
  face_.ShowCurrentFolder(currentFolder_);
}

void ResultDesk::Reset() {
  const bool hadRows = rows_.Count() > 0;
  rows_.Clear();
  if (hadRows) face_.RowsChanged();
  currentFolder_.clear();
  face_.ShowCurrentFolder(currentFolder_);
  GaugeValues gauge = gauge_;
  SetMinValue(gauge, 0);
  SetGauge(gauge);
  SetProgress(gauge, 0);
  SetGauge(gauge);
  flag_ = "no";
  face_.ShowFlag(flag_);
  running_ = true;
}

void ResultDesk::SetHeader(const Text& title, std::int32_t gaugeMax, const Text& rootFolder) {
  title_ = title;
  face_.ShowTitle(title_);
  GaugeValues gauge = gauge_;
  SetMaxValue(gauge, gaugeMax);
  SetGauge(gauge);
  rootFolder_ = rootFolder;
  face_.ShowRootFolder(rootFolder_);
}

void ResultDesk::MarkEnded() {
  currentFolder_.clear();
  face_.ShowCurrentFolder(currentFolder_);
  flag_ = "yes";
  face_.ShowFlag(flag_);
  running_ = false;
}

void ResultDesk::Show(bool shown) { face_.ShowResultWindow(shown); }

bool ResultDesk::Running() const { return running_; }

void ResultDesk::SetEndHandler(std::function<void()> handler) { endHandler_ = std::move(handler); }

void ResultDesk::SetClosedHandler(std::function<void()> handler) {
  closedHandler_ = std::move(handler);
}

bool ResultDesk::CloseRequested() {
  // Closing is allowed only once an operation has ended (the flag reads "yes"); a refusal is
  // silent.
  if (running_ || flag_ != std::string_view("yes")) return false;
  face_.ShowResultWindow(false);
  if (closedHandler_) closedHandler_();
  return true;
}

const GaugeValues& ResultDesk::Gauge() const { return gauge_; }
const Text& ResultDesk::CurrentFolder() const { return currentFolder_; }
const Text& ResultDesk::Title() const { return title_; }
const Text& ResultDesk::RootFolder() const { return rootFolder_; }
const char* ResultDesk::Flag() const { return flag_; }
ResultRows& ResultDesk::Rows() { return rows_; }
const ResultRows& ResultDesk::Rows() const { return rows_; }

}  // namespace mirvane::desk
