/*
 * Turns a file's path, outcome and modification time into a ResultRow and passes it to a
 * ReportSink. The time goes from time_t to local time to the date column's text, and a step that
 * fails leaves that text empty instead of failing the row. The shorter overloads read the time
 * through the path and then call the fuller ones.
 */
#include "batch/Report.h"

#include <cstdio>

#include "batch/Messages.h"
#include "files/Files.h"

namespace mirvane {
namespace {

Text PlainShortDate(const std::tm& local) {
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0, so 124, 4 and 1 give "2024/5/1".
  std::snprintf(text, sizeof text, "%d/%d/%d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return text;
}

Text PlainLongTime(const std::tm& local) {
  char text[64];
  std::snprintf(text, sizeof text, "%d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace

const DateFormats kPlainDateFormats{PlainShortDate, PlainLongTime};

Text StatusText(bool succeeded) { return succeeded ? kSucceededStatus : kFailedStatus; }

Text DateColumnText(std::tm local, const DateFormats& formats) {
  // File times are shown at a resolution of two seconds.
  local.tm_sec -= local.tm_sec % 2;
  Text text = formats.shortDate(local);
  if (local.tm_hour != 0 || local.tm_min != 0 || local.tm_sec != 0) {
    text += ' ';
    text += formats.longTime(local);
  }
  return text;
}

Text FileDateText(const Text& path, const DateFormats& formats) {
  return TimeDateText(LastWriteTime(path), formats);
}

Text TimeDateText(std::optional<std::time_t> time, const DateFormats& formats) {
  if (!time) return Text();
  std::tm local{};
#ifdef _WIN32
  // The two variants take their arguments in opposite order and signal failure differently, by a
  // nonzero result here and by null below.
  if (localtime_s(&local, &*time) != 0) return Text();
#else
  if (localtime_r(&*time, &local) == nullptr) return Text();
#endif
  return DateColumnText(local, formats);
}

ResultRow MakeResultRow(const Text& path, bool succeeded, const Text& remark,
                        const DateFormats& formats, PathStyle style) {
  return MakeResultRow(path, succeeded, remark, LastWriteTime(path), formats, style);
}

ResultRow MakeResultRow(const Text& path, bool succeeded, const Text& remark,
                        std::optional<std::time_t> modified, const DateFormats& formats,
                        PathStyle style) {
  ResultRow row;
  row.status = StatusText(succeeded);
  row.name = AsciiLower(ExtractName(path, style));
  row.extension = AsciiLower(ExtractExtension(path, style));
  row.folder = AsciiLower(ExtractFolderPart(path, style));
  row.date = TimeDateText(modified, formats);
  // Keeps the field in step with the column: a time that could not be converted to local time is
  // left out here too.
  if (!row.date.empty()) row.modified = modified;
  row.remark = remark;
  row.path = path;
  return row;
}

void ReportFile(ReportSink& sink, const Text& path, const ResultRow& row, PathStyle style) {
  // The sink gets the folder in its original case, unlike the lower-cased row.folder.
  sink.CurrentFolder(ExtractFolderPart(path, style));
  sink.ProgressStep();
  sink.AddResultItem(row);
}

void ReportFile(ReportSink& sink, const Text& path, bool succeeded, const Text& remark,
                const DateFormats& formats, PathStyle style) {
  ReportFile(sink, path, MakeResultRow(path, succeeded, remark, formats, style), style);
}

}  // namespace mirvane
