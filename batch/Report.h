#pragma once
// What a job hands over for each file, and the receiver of it.
#include "codec/Types.h"

namespace mirvane {

// Columns 2 to 7 of a result row; the receiver numbers the row when it appends it.
struct ResultRow {
  Text status;     // "完成" or "失败"
  Text name;       // lower-cased
  Text extension;  // lower-cased, may be empty
  Text folder;     // lower-cased
  Text date;       // may be empty when the time cannot be read
  Text remark;
};

// Receives a job's reports in the order made. The result window implements it by handing
// each call to the UI thread; tests record the calls.
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  virtual void CurrentFolder(const Text& folder) = 0;
  virtual void ProgressStep() = 0;
  virtual void AddResultItem(const ResultRow& row) = 0;
  virtual void EndOperation() = 0;
};

}  // namespace mirvane
