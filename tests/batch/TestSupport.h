#pragma once
// Temporary folder trees and a report sink that records what a job hands over.
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/Paths.h"
#include "batch/Report.h"
#include "codec/Types.h"

namespace mirvane::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
// Its path ends in "/".
class TempTree {
 public:
  TempTree() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "mirvane-batch-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = pattern + "/";
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const Text& root() const { return root_; }
  Text operator/(const Text& relative) const { return root_ + relative; }

  // Writes a file, making its folders first.
  Text Write(const Text& relative, const Text& bytes) const {
    const Text path = root_ + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  Text MakeFolder(const Text& relative) const {
    std::filesystem::create_directories(root_ + relative);
    return root_ + relative;
  }

 private:
  Text root_;
};

inline Text ReadBytes(const Text& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return Text(std::istreambuf_iterator<char>(in), {});
}

inline bool Exists(const Text& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

inline void SetModificationTime(const Text& path, std::time_t time) {
  const timeval times[2] = {{time, 0}, {time, 0}};
  if (utimes(path.c_str(), times) != 0) throw std::runtime_error("utimes");
}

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
