#pragma once
// What mirvane-cli writes: result lines, JSON objects, the progress bar, messages and help.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "batch/JobStart.h"
#include "batch/Messages.h"
#include "batch/Report.h"
#include "codec/CodePage.h"
#include "base/Types.h"

namespace mirvane::cli {

// One of the windows' messages: its Chinese text, as the message box shows it, and what it
// means in English. Their table is batch/Messages.h.
using Message = UserMessage;

// The program's own UTF-8 texts as the terminal wants them: unchanged for a UTF-8 console,
// converted for a code page 936 console.
Text ConsoleText(std::string_view utf8, CodePage console);

// "mirvane-cli: <text> (<meaning>)" and a line break.
Text MessageLine(const Message& message, CodePage console);

// A field of a tab-separated line: a backslash, tab, line break or other control byte is
// written as a C escape (\\, \t, \n, \r, \xNN), so one file is always one line. On
// Windows, where "\" only separates names and no name holds a control byte, a backslash is
// shown as it is. Every other byte is kept, and so is a double-byte character of the code
// page whole (in code page 936 its second byte may be the byte of "\", which is then no
// backslash).
Text FieldText(std::string_view bytes, CodePage page = ActiveCodePage());

// The row's columns, tab-separated, with a line break: number, status, name, extension,
// folder, date, remark. Name, extension and folder are the path's own bytes; status, date and
// remark are the program's texts, converted for the console. With names, the path fields are
// converted to that code page once escaped (a console that takes UTF-16 is given the whole
// line in UTF-8, so that every character of a name shows).
Text RowLine(int number, const ResultRow& row, CodePage console,
             std::optional<CodePage> names = std::nullopt);

// A JSON string: the bytes read as UTF-8; quotes, backslashes and control characters are
// escaped, and each byte that is not part of valid UTF-8 becomes the escape \udcXX (XX its
// value), so the bytes can be had back exactly.
Text JsonString(std::string_view bytes);
// The same for a name or a path: on Windows its bytes are the code page's (names there are
// UTF-16, held in the paths' code page), converted from it, so that JSON, always UTF-8,
// carries the name exactly; elsewhere as JsonString (a name is any bytes there).
Text JsonName(std::string_view bytes);

// {"type":"file","number":..,"status":..,"succeeded":..,"name":..,"extension":..,
//  "folder":..,"date":..,"time":..,"remark":..,"reason":..,"path":..,"charset":..,
//  "skipped":..,"columns":[..]} and a line break. name, extension and folder are the exact
// bytes of the path (the row's own when it has no path); columns holds the seven columns as
// the result window shows them, lower-cased. time is the file's time in ISO 8601 with the
// offset from UTC (null where the row has none); reason is why the row failed, in English
// (empty when it succeeded), path the exact path, charset the charset the page was read or
// written in (null where the row has none). "alreadyProtected" (a page that already was a
// protected page, protected again), "excluded", "linkTarget" and "output" are there only
// when they apply.
Text RowJson(int number, const ResultRow& row);

// A time as ISO 8601 in local time with its offset from UTC: "2026-12-15T19:06:14+00:00".
Text IsoTimeText(std::time_t time);

// A file that a dry run would treat, as a line: number, path, then target when it is not
// empty (the file a backup would be restored over, or where a page's result would go with
// --output), then what the run's row would say beyond a plain "done": "\tfail\t<remark>" for
// a row that would fail, "\tskip\t<remark>" for a file that would be left alone, and
// "\tdone\t<remark>" for one done with a remark (检测为 GBK, 已是加密网页,再次加密...):
// "12\t/srv/web/a.htm\t/srv/out/a.htm\tskip\t已加密,跳过". The remark is converted for the
// console.
Text DryRunLine(int number, const PlannedPage& planned, const Text& target, CodePage console);
// The same as a JSON object: the run's object of that row (RowJson), with "restoreTarget"
// for a restore.
Text DryRunJson(int number, const PlannedPage& planned, const std::optional<Text>& restoreTarget);

struct Summary {
  std::string command;
  bool dryRun = false;
  int files = 0;
  int succeeded = 0;  // of a dry run: that would succeed
  int failed = 0;
  int exitStatus = 0;
  int alreadyProtected = 0;  // pages that already were protected pages, protected again
  // Pages whose backups an in-place run left beside them, where a web server may serve them.
  int backupsBesidePages = 0;
};
// {"type":"summary",...} and a line break; "alreadyProtected" for encode-folder,
// "backupsBesidePages" only when there are such.
Text SummaryJson(const Summary& summary);
// "mirvane-cli: 3 files, 3 succeeded, 0 failed" and a line break, with AlreadyProtectedNote
// after a semicolon when pages were protected again.
Text SummaryLine(const Summary& summary);
// What the summary says of the pages that already were protected pages, and how to leave
// them alone: "2 pages already were protected pages and are now protected twice
// (--skip-protected leaves such pages alone)"; empty for none.
Text AlreadyProtectedNote(const Summary& summary);

// One line of the progress bar, at most width - 1 columns wide, without a line break:
// "[#####.....] 12/40 /srv/web/". The folder is cut at the front to fit.
Text ProgressBarText(int done, int total, const Text& folder, int width);

Text HelpText();
Text VersionText();

}  // namespace mirvane::cli
