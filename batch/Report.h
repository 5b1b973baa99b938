#pragma once
// What a job hands over for each file, and the receiver of it.
#include <ctime>
#include <optional>

#include "batch/Paths.h"
#include "base/Types.h"

namespace mirvane {

// Columns 2 to 7 of a result row; the receiver numbers the row when it appends it.
// The status and the date are UTF-8; name, extension and folder are the path's own bytes
// (the file system's, for QFile::decodeName); the remark is an error message or empty.
struct ResultRow {
  Text status;     // "完成" or "失败"
  Text name;       // lower-cased
  Text extension;  // lower-cased, may be empty
  Text folder;     // lower-cased
  Text date;       // may be empty when the time cannot be read
  Text remark;
  // Beyond the window's columns, for the command line's JSON objects:
  Text path;             // the file's exact path (not lower-cased)
  Text reason;           // why the file failed, in English; for a file done, empty unless its
                         // owner changed (kOwnerChangedReason)
  Text charset;          // the charset its text was read in; empty when none was decided
  Text charsetNote;      // in English, when the charset was guessed from the page's bytes:
                         // "charset detected as GBK" (the remark says so in Chinese)
  Text output;           // where the result was written, when not in place
  bool skipped = false;  // left alone as it already was what the job makes
  bool alreadyProtected = false;  // done, but it already was a protected page: protected twice
  // The last-modification time that the date column shows; none when it shows nothing.
  std::optional<std::time_t> modified;
  bool excluded = false;  // with an output folder: excluded, and copied as it is
  Text linkTarget;        // with an output folder: a link made again with this target
  bool backedUp = false;  // with backups: the page's backup stands, written or kept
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

// The user's short date and long time formats, applied to a local time whose seconds are
// already even. Injected so that the core knows no toolkit: the windows pass the
// formats of the system locale (QtDateFormats, ui/QtDateText.h), the command line
// those of the C library's locale (SystemDateFormats, batch/DateText.h).
struct DateFormats {
  Text (*shortDate)(const std::tm& local);
  Text (*longTime)(const std::tm& local);
};
// Fixed formats where no regional settings are at hand (tests, headless runs): the defaults
// of the systems the program was made for, "2024/5/1" and "9:05:04".
extern const DateFormats kPlainDateFormats;

// The date column for a local time: the seconds are taken down to an even number; the date,
// then, unless hours, minutes and seconds are all zero, one blank and the time.
Text DateColumnText(std::tm local, const DateFormats& formats);
// The date column for the file at path, from its last-modification time in local time. Any
// year shows as it is; empty when the time cannot be read (the file has vanished).
Text FileDateText(const Text& path, const DateFormats& formats);

// "完成" when succeeded, else "失败".
Text StatusText(bool succeeded);

// The date column for a last-modification time; empty for none.
Text TimeDateText(std::optional<std::time_t> time, const DateFormats& formats);

// Builds the row for the file at path with the given outcome and remark. The date is read now.
ResultRow MakeResultRow(const Text& path, bool succeeded, const Text& remark,
                        const DateFormats& formats = kPlainDateFormats,
                        PathStyle style = kNativePathStyle);
// The same with the file's last-modification time already read (the folder jobs read it
// from the file they opened, never through the path).
ResultRow MakeResultRow(const Text& path, bool succeeded, const Text& remark,
                        std::optional<std::time_t> modified,
                        const DateFormats& formats = kPlainDateFormats,
                        PathStyle style = kNativePathStyle);

// Reports one file in order: the folder part of path as it stands, one progress step, then
// the row. The row is built before the first call, so a report is never half made.
void ReportFile(ReportSink& sink, const Text& path, bool succeeded, const Text& remark,
                const DateFormats& formats = kPlainDateFormats, PathStyle style = kNativePathStyle);
// The same, with a row built beforehand for that path.
void ReportFile(ReportSink& sink, const Text& path, const ResultRow& row,
                PathStyle style = kNativePathStyle);

}  // namespace mirvane
