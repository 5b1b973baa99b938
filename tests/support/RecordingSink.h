#pragma once
// A report sink that records what a job hands over, for tests of the jobs and their threads.
#include <mutex>
#include <stdexcept>
#include <vector>

#include "batch/Paths.h"
#include "batch/Report.h"
#include "base/Types.h"

namespace mirvane::test {

// One call that a job made on its sink.
struct Event {
  enum Kind { Folder, Step, Row, End } kind;
  Text folder;
  ResultRow row;
};

// True when the events are whole reports (folder, step, row) followed by exactly one end.
inline bool IsReportsThenOneEnd(const std::vector<Event>& events) {
  if (events.empty() || events.back().kind != Event::End) return false;
  if ((events.size() - 1) % 3 != 0) return false;
  for (std::size_t i = 0; i + 1 < events.size(); i += 3) {
    if (events[i].kind != Event::Folder || events[i + 1].kind != Event::Step ||
        events[i + 2].kind != Event::Row) {
      return false;
    }
  }
  return true;
}

class RecordingSink : public ReportSink {
 public:
  void CurrentFolder(const Text& folder) override { Add({Event::Folder, folder, {}}); }
  void ProgressStep() override { Add({Event::Step, {}, {}}); }
  void AddResultItem(const ResultRow& row) override { Add({Event::Row, {}, row}); }
  void EndOperation() override { Add({Event::End, {}, {}}); }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<ResultRow> rows() const {
    std::vector<ResultRow> rows;
    for (const Event& event : events()) {
      if (event.kind == Event::Row) rows.push_back(event.row);
    }
    return rows;
  }
  // The row of a path, for trees whose listing order is not fixed.
  ResultRow RowFor(const Text& path) const {
    for (const ResultRow& row : rows()) {
      if (row.folder + row.name == AsciiLower(path)) return row;
    }
    throw std::runtime_error("no row for " + path);
  }

 private:
  void Add(Event event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace mirvane::test
