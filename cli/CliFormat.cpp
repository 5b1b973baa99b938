/*
 * Builds the texts that the program shows or emits and returns them as strings; nothing here
 * prints. A result row takes one of two routes: tab-separated, where FieldText escapes the fields
 * and code page conversion is done per field, or JSON, where the bytes go through UTF-16 code
 * units in JsonOfUnits and come out as UTF-8. The dry-run variants reuse these routes: DryRunLine
 * escapes with FieldText, and DryRunJson takes the finished object of RowJson and splices one more
 * member in before its end. The summary functions work from one Summary, and SummaryLine gets its
 * closing note from AlreadyProtectedNote. No state is kept between calls, but names and path
 * fields depend on what ActiveCodePage returns at the time.
 */
#include "cli/CliFormat.h"

#include <cstdio>

#include "batch/Paths.h"
#include "base/Product.h"

namespace mirvane::cli {
namespace {

void AppendHexEscape(Text& out, const char* prefix, unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%s%0*x", prefix, digits, value);
  out += buffer;
}

// Encodes one code point in one to four bytes, the first byte telling the length and the later
// ones carrying six bits apiece. U+5B8C falls in the three-byte case: 0xE0 | 0x5, 0x80 | 0x2E,
// 0x80 | 0x0C, so E5 AE 8C. Surrogates are not checked for here; JsonOfUnits has to join or escape
// them before it calls this.
void AppendUtf8(Text& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The two ranges do not overlap, so a unit is a high surrogate, a low one or neither. A character
// beyond U+FFFF is a high one directly followed by a low one.
bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Makes one "name":value member. The name is not escaped, so it must be a plain key, and the value
// must already be JSON text: quoted by JsonString or JsonName, or a bare number, true, false or
// null. Commas between members are left to the caller.
Text Field(std::string_view name, const Text& jsonValue) {
  return "\"" + Text(name) + "\":" + jsonValue;
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
long long DaysFromCivil(long long year, unsigned month, unsigned day) {
  // Counts years from March, so January and February belong to the year before. The leap day then
  // is the last day of its year and shifts no month after it.
  year -= month <= 2;
  // Integer division rounds toward zero, so a negative year is lowered by 399 first to round down
  // instead. Year -1 gives -400 / 400 = -1, and the year of the era below becomes 399 rather than
  // a negative number.
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  // Months run from March = 0 to February = 11, and (153 * m + 2) / 5 is the number of days before
  // month m: 0 for March, 31 for April, 61 for May. The day is made zero-based by the - 1.
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  // The year of the era is 0 to 399, so leap years need the terms for 4 and 100 but none for 400.
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days, and 719468 moves the zero to 1970-01-01. That day itself
  // checks it: year 1969 after the shift, era 4, year of era 369, day of year 306, day of era
  // 134685 + 92 - 3 + 306 = 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

}  // namespace

Text ConsoleText(std::string_view utf8, CodePage console) {
  // For a UTF-8 console the bytes are copied as they are, without being decoded, so nothing in
  // them can change on the way.
  if (console == CodePage::Utf8) return Text(utf8);
  return ToText(ToWide(utf8, CodePage::Utf8), console);
}

// Just the message's text is converted for the console. The meaning is appended byte for byte, so
// it has to be readable in whichever code page the console uses.
Text MessageLine(const Message& message, CodePage console) {
  return "mirvane-cli: " + ConsoleText(message.text, console) + " (" + message.meaning + ")\n";
}

// Walks the bytes once, looking for a double-byte character before looking for anything to escape.
// The page must be the one the bytes really are in, since it decides which bytes begin such a
// character.
Text FieldText(std::string_view bytes, CodePage page) {
  Text out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    const auto byte = static_cast<unsigned char>(c);
    // A lead byte counts as half of a character when a byte follows it and that byte is 0x40 or
    // more. In code page 936 the pair 95 5C is copied whole, its 5C not taken for a backslash. A
    // lead byte followed by 0A fails the test: it is copied alone by the default case, and the
    // line break is escaped on the next turn, so a broken name cannot split the row.
    if (IsLeadByte(byte, page) && i + 1 < bytes.size() &&
        static_cast<unsigned char>(bytes[i + 1]) >= 0x40) {
      // A double-byte character; its second byte may be "\" and is no backslash.
      out += c;
      // Moves i on to the second byte, so that the loop's own step passes the whole pair.
      out += bytes[++i];
      continue;
    }
    switch (c) {
      case '\\':
        // On Windows "\" separates the names of a path and is part of no name, and no name
        // holds a control character: the path is shown as it is.
        out += kNativePathStyle == PathStyle::Windows ? "\\" : "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // Compares the unsigned value, because plain char may be signed and bytes from 0x80 up
        // would then count as less than 0x20. Tab and the line breaks have been handled above, so
        // what gets here is the other control bytes: 0x1B becomes \x1b.
        if (byte < 0x20 || byte == 0x7F) {
          AppendHexEscape(out, "\\x", byte, 2);
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Has two ways to the same seven columns. Without names the path fields keep their bytes and the
// other texts are converted for the console before they are escaped; with names the whole line
// comes out in that one code page and console is not used. The column order is spelled out in both
// branches and has to stay the same in both.
Text RowLine(int number, const ResultRow& row, CodePage console, std::optional<CodePage> names) {
  if (!names) {
    Text line = std::to_string(number);
    for (const Text& field : {ConsoleText(row.status, console), row.name, row.extension, row.folder,
                              ConsoleText(row.date, console), ConsoleText(row.remark, console)}) {
      // A real tab stands just between fields: one inside a field has become the two characters \t
      // in FieldText, so a reader can split the line at tabs.
      line += '\t';
      line += FieldText(field);
    }
    line += '\n';
    return line;
  }
  // Each field is escaped in the code page it is made in, then converted.
  const CodePage active = ActiveCodePage();
  // For the fields made in the active code page: name, extension and folder. Where the wanted page
  // is the active one, the escaped bytes are returned without a trip through UTF-16.
  auto name = [&](const Text& bytes) {
    const Text field = FieldText(bytes, active);
    return *names == active ? field : ToText(ToWide(field, active), *names);
  };
  // For the program's own texts, which are UTF-8: status, date and remark. Escaping them with the
  // active page instead could take a UTF-8 byte for the lead byte of a double-byte character.
  auto text = [&](const Text& utf8) {
    const Text field = FieldText(utf8, CodePage::Utf8);
    return *names == CodePage::Utf8 ? field : ToText(ToWide(field, CodePage::Utf8), *names);
  };
  return std::to_string(number) + '\t' + text(row.status) + '\t' + name(row.name) + '\t' +
         name(row.extension) + '\t' + name(row.folder) + '\t' + text(row.date) + '\t' +
         text(row.remark) + '\n';
}

namespace {

// A JSON string of UTF-16 code units; a lone surrogate is written as an escape.
Text JsonOfUnits(const WideText& wide) {
  Text out = "\"";
  // Room for the units and the two quotes. It is a starting size, not a limit: escapes and
  // characters outside ASCII take more bytes than units, and the string grows for them.
  out.reserve(wide.size() + 2);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const char16_t u = wide[i];
    // The order of the tests matters: a complete pair is joined here first, so a surrogate that
    // reaches the switch is known to stand alone.
    if (IsHighSurrogate(u) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
      // Puts the pair's two groups of ten bits together above 0x10000. D83D DE00 gives 0x10000 +
      // (0x3D << 10) + 0x200 = 0x1F600, written as four UTF-8 bytes. The casts to char32_t keep
      // the sum in an unsigned type of 32 bits or more.
      AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(wide[i + 1]) - 0xDC00));
      ++i;
      continue;
    }
    switch (u) {
      case u'"':
        out += "\\\"";
        break;
      case u'\\':
        out += "\\\\";
        break;
      case u'\b':
        out += "\\b";
        break;
      case u'\f':
        out += "\\f";
        break;
      case u'\n':
        out += "\\n";
        break;
      case u'\r':
        out += "\\r";
        break;
      case u'\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20 || IsHighSurrogate(u) || IsLowSurrogate(u)) {
          AppendHexEscape(out, "\\u", u, 4);
        } else {
          AppendUtf8(out, u);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

Text JsonString(std::string_view bytes) {
  // Reading as UTF-8 turns each stray byte into the code unit U+DC00 + byte, which no valid
  // UTF-8 yields; such a unit stands alone and is written as an escape.
  return JsonOfUnits(ToWide(bytes, CodePage::Utf8));
}

Text JsonName(std::string_view bytes) {
  // Windows names are the code page's bytes (the paths' code page, which the program sets to
  // its active one); elsewhere a name is bytes that are usually UTF-8.
  if constexpr (kNativePathStyle == PathStyle::Windows) {
    // A function that is not a template has both branches of its if constexpr compiled, so this
    // call must stay valid on other platforms too, although it is not run there.
    return JsonOfUnits(ToWide(bytes, ActiveCodePage()));
  }
  return JsonString(bytes);
}

// Returns an empty text when the time cannot be converted to local time; RowJson then writes null
// for it. The offset is worked out from the converted fields rather than asked of the system, so
// it includes summer time where that was in force at the given moment.
Text IsoTimeText(std::time_t time) {
  std::tm local{};
#ifdef _WIN32
  // The two functions differ in more than their name: localtime_s takes the result first and
  // returns an error number, localtime_r takes the time first and returns a null pointer on
  // failure.
  if (localtime_s(&local, &time) != 0) return Text();
#else
  if (localtime_r(&time, &local) == nullptr) return Text();
#endif
  // The offset is what the local clock reads less what the UTC clock reads.
  const long long localSeconds =
      DaysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                    static_cast<unsigned>(local.tm_mday)) *
          86400 +
      local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
  // Relies on time_t counting seconds from the start of 1970 in UTC. For time 0 on a clock that
  // reads 08:00 that day, the local seconds are 28800 and the offset is 28800 - 0, printed as
  // +08:00.
  const long long offset = localSeconds - static_cast<long long>(time);
  // The sign is printed on its own, so hours and minutes are taken from the absolute value. An
  // offset of -12600 gives 210 minutes and the text -03:30; dividing the negative number would put
  // a minus sign in both parts.
  const long long offsetMinutes = (offset < 0 ? -offset : offset) / 60;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02lld:%02lld",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, offset < 0 ? '-' : '+', offsetMinutes / 60, offsetMinutes % 60);
  return text;
}

// The result must end in "}" and one line break, with "columns" as the last member: DryRunJson
// inserts before those two characters. The members that appear just at times bring their own
// leading comma, so leaving one out leaves no stray comma behind.
Text RowJson(int number, const ResultRow& row) {
  // Success is read from the status text, so the row must carry exactly what StatusText(true)
  // returns. A status that was converted or escaped beforehand would be reported as failed.
  const bool succeeded = row.status == StatusText(true);
  // The exact name, extension and folder, from the path; the window's lower-cased columns
  // are in "columns".
  const bool hasPath = !row.path.empty();
  // A row without a path falls back on its own columns, so these three members are present either
  // way.
  const Text name = hasPath ? ExtractName(row.path) : row.name;
  const Text extension = hasPath ? ExtractExtension(row.path) : row.extension;
  const Text folder = hasPath ? ExtractFolderPart(row.path) : row.folder;
  // The number is a JSON string in this array, like the other columns, while the member "number"
  // is a bare number.
  Text columns = "[" + JsonString(std::to_string(number)) + "," + JsonString(row.status);
  // The columns are added in two loops because their bytes differ: these three come from the path
  // and need JsonName, while date and remark are the program's UTF-8 and need JsonString. The
  // order must remain that of RowLine.
  for (const Text* column : {&row.name, &row.extension, &row.folder}) {
    columns += "," + JsonName(*column);
  }
  for (const Text* column : {&row.date, &row.remark}) columns += "," + JsonString(*column);
  columns += "]";
  // A row without a time and a time that cannot be converted both give an empty text here, and so
  // the same null.
  const Text time = row.modified ? IsoTimeText(*row.modified) : Text();
  return "{" + Field("type", "\"file\"") + "," + Field("number", std::to_string(number)) + "," +
         Field("status", JsonString(row.status)) + "," +
         Field("succeeded", succeeded ? "true" : "false") + "," + Field("name", JsonName(name)) +
         "," + Field("extension", JsonName(extension)) + "," +
         Field("folder", JsonName(folder)) + "," + Field("date", JsonString(row.date)) + "," +
         Field("time", time.empty() ? "null" : JsonString(time)) + "," +
         Field("remark", JsonString(row.remark)) + "," + Field("reason", JsonString(row.reason)) +
         "," + Field("path", JsonName(row.path)) + "," +
         // The charset the page was read or written in; null where none was decided.
         Field("charset", row.charset.empty() ? "null" : JsonString(row.charset)) + "," +
         Field("skipped", row.skipped ? "true" : "false") +
         (row.charsetNote.empty() ? Text()
                                  : "," + Field("charsetNote", JsonString(row.charsetNote))) +
         (row.alreadyProtected ? "," + Field("alreadyProtected", "true") : Text()) +
         (row.excluded ? "," + Field("excluded", "true") : Text()) +
         (row.linkTarget.empty() ? Text() : "," + Field("linkTarget", JsonName(row.linkTarget))) +
         (row.output.empty() ? Text() : "," + Field("output", JsonName(row.output))) + "," +
         Field("columns", columns) + "}\n";
}

// The path and the target are escaped as the bytes they are; of the fields here the remark alone
// is converted for the console.
Text DryRunLine(int number, const PlannedPage& planned, const Text& target, CodePage console) {
  Text line = std::to_string(number) + '\t' + FieldText(planned.path);
  if (!target.empty()) line += '\t' + FieldText(target);
  const ResultRow& row = planned.row;
  // A row that would simply succeed gets no further fields. One that would fail or be skipped gets
  // its word even when the remark is empty, and the line then ends in a tab and an empty field.
  if (planned.failed() || row.skipped || !row.remark.empty()) {
    // Failure is tested first, so a row that is both failed and skipped reads "fail".
    line += planned.failed() ? "\tfail\t" : row.skipped ? "\tskip\t" : "\tdone\t";
    line += FieldText(ConsoleText(row.remark, console));
  }
  return line + '\n';
}

Text DryRunJson(int number, const PlannedPage& planned, const std::optional<Text>& restoreTarget) {
  Text object = RowJson(number, planned.row);
  // Tests whether there is a target, not whether it is empty: an empty one is still written, as
  // "restoreTarget":"".
  if (restoreTarget) {
    // RowJson ends in "}" and a line break, so size() - 2 is the place of the brace. The new
    // member goes in front of it, with a comma to part it from "columns".
    object.insert(object.size() - 2, "," + Field("restoreTarget", JsonName(*restoreTarget)));
  }
  return object;
}

// The counts are bare numbers, and "exitStatus" closes the object after the members that depend on
// the run.
Text SummaryJson(const Summary& summary) {
  Text object = "{" + Field("type", "\"summary\"") + "," +
                Field("command", JsonString(summary.command)) + "," +
                Field("dryRun", summary.dryRun ? "true" : "false") + "," +
                Field("files", std::to_string(summary.files)) + "," +
                Field("succeeded", std::to_string(summary.succeeded)) + "," +
                Field("failed", std::to_string(summary.failed));
  // Here the command decides, not the count: an encode-folder run without such pages reports 0,
  // and other commands have no such member. "backupsBesidePages" below goes by its count instead.
  if (summary.command == "encode-folder") {
    object += "," + Field("alreadyProtected", std::to_string(summary.alreadyProtected));
  }
  if (summary.backupsBesidePages > 0) {
    object += "," + Field("backupsBesidePages", std::to_string(summary.backupsBesidePages));
  }
  return object + "," + Field("exitStatus", std::to_string(summary.exitStatus)) + "}\n";
}

Text SummaryLine(const Summary& summary) {
  // One file takes the singular; 0 takes the plural, as in "0 files".
  Text line =
      "mirvane-cli: " + std::to_string(summary.files) + (summary.files == 1 ? " file" : " files");
  // In two pieces of at most 16 bytes: the compiler copies a longer literal in 16-byte pieces,
  // and one cut inside "treated" reads as a misspelling in the binary.
  if (summary.dryRun) {
    // A dry run shows the number of files alone, without the succeeded and failed counts. One side
    // of the + must be a Text, since two literals cannot be added.
    line += " would be " + Text("treated");
  } else {
    line += ", " + std::to_string(summary.succeeded) + " succeeded, " +
            std::to_string(summary.failed) + " failed";
  }
  const Text note = AlreadyProtectedNote(summary);
  return line + (note.empty() ? "" : "; " + note) + "\n";
}

// SummaryLine takes the empty text as the sign to leave out the semicolon. The note has neither
// the program's name in front nor a line break at its end, so the caller has to supply them.
Text AlreadyProtectedNote(const Summary& summary) {
  const int count = summary.alreadyProtected;
  if (count <= 0) return Text();
  const bool one = count == 1;
  Text note = std::to_string(count) + (one ? " page " : " pages ");
  // The tense follows the run, the verb the number: 1 page in a dry run "already is a protected
  // page and would be protected twice", 2 pages after a real run "already were protected pages and
  // are now protected twice".
  if (summary.dryRun) {
    note += one ? "already is a protected page and would be protected twice"
                : "already are protected pages and would be protected twice";
  } else {
    note += one ? "already was a protected page and is now protected twice"
                : "already were protected pages and are now protected twice";
  }
  return note + " (--skip-protected leaves such pages alone)";
}

Text ProgressBarText(int done, int total, const Text& folder, int width) {
  constexpr int kBarCells = 20;
  // Keeps the bar within its cells when done is greater than total. Without the limit, filled
  // could pass 20, and the negative count of dots would turn into a huge string length. The
  // figures printed after the bar are not limited. A total of 0 draws an empty bar and avoids
  // dividing by zero.
  const int shown = total > 0 ? std::min(done, total) : 0;
  // Multiplies before dividing, as done / total alone would be 0 until the end: 12 of 40 gives 240
  // / 40 = 6 cells. The product is made in long long because it could overflow an int for a very
  // large count.
  const int filled =
      total > 0 ? static_cast<int>(static_cast<long long>(shown) * kBarCells / total) : 0;
  Text text = "[" + Text(filled, '#') + Text(kBarCells - filled, '.') + "] " +
              std::to_string(done) + "/" + std::to_string(total);
  // What is left for the folder, in bytes, after the last column, which stays free, and the space
  // before the folder. At width 40, "12/40" makes a text of 28 characters and leaves 40 - 1 - 28 -
  // 1 = 10. A narrow terminal makes this zero or negative, hence the signed arithmetic, and the
  // bar is then returned alone.
  const int room = width - 1 - static_cast<int>(text.size()) - 1;
  if (room <= 0 || folder.empty()) return text;
  // A view of the caller's string: cutting it at the front moves the view and leaves the folder
  // itself unchanged.
  std::string_view shownFolder = folder;
  if (static_cast<int>(shownFolder.size()) > room) {
    constexpr std::string_view kCut = "...";
    // With room for the dots and nothing more, the folder is left out. This also keeps the
    // subtraction below, done in an unsigned type, from going under zero.
    if (room <= static_cast<int>(kCut.size())) return text;
    // Keeps the end of the path, which tells the folders of one tree apart. With room 10 and a
    // folder of 15 bytes, 15 - (10 - 3) = 8 bytes go and the last 7 follow the dots.
    shownFolder.remove_prefix(shownFolder.size() - (room - kCut.size()));
    // Start at a whole UTF-8 character.
    while (!shownFolder.empty() &&
           (static_cast<unsigned char>(shownFolder.front()) & 0xC0) == 0x80) {
      // Bytes of the form 10xxxxxx continue a character whose start was cut off. Dropping them can
      // just shorten the text, so the room worked out above still holds.
      shownFolder.remove_prefix(1);
    }
    return text + " " + Text(kCut) + FieldText(shownFolder);
  }
  return text + " " + FieldText(shownFolder);
}

Text VersionText() { return "mirvane-cli (Mirvane) " + Text(kVersion) + "\n"; }

Text HelpText() {
  // In this raw literal a backslash stands for itself, so \\, \t and \xNN reach the reader as
  // typed. The text must not contain a closing parenthesis directly followed by a double quote,
  // which would end the literal. It describes the columns, escapes and JSON members made above, so
  // a change to those has to be made here as well. No conversion for the console is done here.
  return R"(Usage: mirvane-cli COMMAND [OPTION]... OPERAND...
Protect HTML pages (encode), restore them (decode), and do so for whole folders,
with the same results as the Mirvane windows.

Commands:
  encode SOURCE TARGET     write the protected page of SOURCE to TARGET
  decode SOURCE TARGET     write the page restored from the protected page SOURCE
                           to TARGET. TARGET may be SOURCE; a SOURCE of "-" reads
                           standard input, a TARGET of "-" writes to standard
                           output. Nothing is printed on success (see --verbose).
  encode-folder FOLDER     protect every *.htm and *.html file of FOLDER in place
                           (and those of --ext)
  decode-folder FOLDER     decode every *.htm and *.html file of FOLDER in place
  backups FOLDER           treat the backups (NAME.htm.Bak, NAME.html.Bak) of FOLDER
                           (--restore, --delete); other .bak files are left alone

Options (a long option may be shortened to any unambiguous beginning):
  -b, --backup     (encode-folder, decode-folder) copy each file to FILE.Bak first,
                   with its times; an earlier FILE.Bak is kept when the page has
                   more protection layers than it (a second encode-folder, or a
                   decode-folder after that): the row then reads 完成 with the
                   remark 备份已保留 (已是加密网页,再次加密,备份已保留 for a page
                   protected again). A web server serves FILE.Bak, with the
                   page's source, unless told not to: see --backup-dir, and the
                   rules for nginx, Apache and IIS in the README and the manual
                   page (BACKUPS AND THE WEB SERVER)
  --backup-dir DIR
                   (folder commands) keep the backups in DIR rather than beside
                   the pages, at the pages' relative paths (sub/FILE.Bak), with
                   their modes, owners and times: for encode-folder and
                   decode-folder (it implies --backup) DIR is made when missing,
                   for backups it is where the backups are restored from or
                   deleted. DIR must lie neither inside FOLDER nor around it.
                   Not with --output.
  --restore        (backups) copy each FILE.Bak back over FILE
  --delete         (backups) delete each backup; one whose restore failed is kept
  -r, --recursive  (folder commands) include every subfolder
  -n, --dry-run    (folder commands) list the files that would be treated, each
                   with what the run's row will say, and change nothing: pages
                   are read only, without moving their access times
  -o, --output DIR
                   (encode-folder, decode-folder) leave FOLDER as it is and write
                   the result tree to DIR: every page transformed at the same
                   relative path, every other file copied with its bytes, mode and
                   times (its row reads 完成 with the remark 非网页,原样复制),
                   folders made as needed, with their source's mode and
                   modification time: every file has a row. DIR may exist; it
                   must lie neither inside FOLDER nor around it. A link is made
                   again in DIR as a link with the same target, never followed; its
                   row reads 完成 with the remark 符号链接,已复制为链接 (on Windows
                   links are left out, each with a failed row). A link whose
                   target leads out of FOLDER (an absolute one, or one whose ".."
                   climb above FOLDER) or to nothing is named in a warning at the
                   end: its copy does not reach what it pointed to. Without -r the
                   subfolders are left out, and the end says how many. A tree
                   without pages is copied all the same. Not with --backup or
                   --backup-dir.
  --copy-unsafe-links
                   (with --output) copy each link whose target leads out of FOLDER
                   as what it points to: a file with its bytes, mode and times, a
                   folder with all its content (its files so, its folders with
                   their mode and time, the links inside it made again as links).
                   Its row reads 完成 with the remark 符号链接,已复制所指内容. A
                   folder that holds FOLDER or DIR, or lies in DIR, is refused
                   (与输出目录重叠). Links inside FOLDER stay links; without this
                   option no link is ever followed.
  --exclude GLOB   (encode-folder, decode-folder) leave alone the paths relative
                   to FOLDER that match GLOB: in place no row and not descended;
                   with --output copied to DIR as they are (bytes, mode, times),
                   each file with the row 完成 and the remark 已排除,原样复制.
                   The patterns are read as a .gitignore file's, the last that
                   matches deciding: a GLOB without a "/" (but a trailing one)
                   matches a name at any depth ("*.tmp"); a "/" at its start or
                   in its middle anchors it to FOLDER ("/index.htm", "news/*.htm");
                   "*" and "?" stay within one name; "**/" at the start, "/**/"
                   in the middle and "/**" at the end stand for any number of
                   folders; a trailing "/" matches folders only; a leading "!"
                   takes a path back in (not one inside an excluded folder);
                   "\" takes the next character as it is. On Windows "\"
                   separates folders as "/" does. Repeatable. A GLOB that matched
                   nothing is named in a warning at the end.
  --exclude-from FILE
                   read more GLOBs from FILE, as git reads a .gitignore file
                   (.mirvaneignore, say): one a line; lines that begin with "#"
                   and empty lines are skipped, spaces at a line's end dropped
                   (but one escaped with "\")
  --ext LIST       (folder commands) treat the files with these extensions as
                   pages too, besides .htm and .html: "shtml,stm"; backups then
                   treats their backups too (NAME.shtml.Bak). Refused: .Bak, and
                   .xhtml, .xht, .xml and .svg, which are read as XML: a
                   protected page is HTML that writes the page with
                   document.write, which an XML parser refuses.
                   Never give a page whose server runs code inside it (.php,
                   .asp, .aspx, .jsp): its code would be escaped into the
                   protected page's string with the rest, and the server would no
                   longer run it, or its output would be mangled.
  --skip-protected (encode-folder) leave alone pages that already are protected
                   pages: their row reads 完成 with the remark 已加密,跳过.
                   Without it they are protected again, with the remark
                   已是加密网页,再次加密, and the summary counts them
  --skip-plain     (decode-folder) leave alone pages that are not protected
                   pages: their row reads 完成 with the remark 未加密,跳过
  --skip-links     (folder commands) pass over symbolic links, never followed:
                   their row reads 完成 with the remark 符号链接,跳过 instead of
                   失败 with 符号链接未处理; with --output they are not made in DIR
  --json           (folder commands) one JSON object per file, then a summary
                   object, instead of the tab-separated lines
  --codepage CP    936 (also cp936, gbk, gb2312) or 65001 (also utf-8, utf8): the
                   code page of the program's texts for this run; by default the
                   locale's (UTF-8 for a UTF-8 locale, else 936). A page is read
                   in the charset it declares: UTF-8 after a UTF-8 byte-order
                   mark, else the charset of a <meta> in its first 1,024 bytes
                   (GBK, Big5, Shift_JIS, EUC-KR, windows-1252 and the others
                   that browsers know), and decoding writes the page back in it.
                   A page that declares none is read as UTF-8 when it is valid
                   UTF-8, else in the legacy charset detected from its bytes
                   (remark 检测为 GBK), else in the code page's fallback (remark
                   未能检测,按 GBK): GBK for 936; for UTF-8 the locale's legacy
                   charset, GBK for a Chinese locale, else windows-1252
  -q, --quiet      no rows, progress bar, summary or notice: only failures,
                   on standard error (the exit status is the same)
  -v, --verbose    say when a single file succeeded, and end every folder
                   command with its summary on standard error
  -h, --help       show this help and exit
  -V, --version    show the version and exit

Output:
  One line per file, its fields separated by tabs, as the result window's columns:
  number, status (完成 done, 失败 failed), name, extension, folder, date, remark.
  Name, extension and folder are lower-cased, as in the result window. A failed
  file's remark says why (for instance 符号链接未处理: a link, which the folder
  commands never follow; 没有权限: permission denied); --json adds the reason in
  English ("reason") and the exact path ("path"); in a JSON object "name",
  "extension" and "folder" are exact, and "columns" holds the seven columns as
  the result window shows them. "date" and "time" differ by design: "date" is
  the date column as the windows show it, the file's last-modification time in
  the locale's short date and long time formats, its seconds taken down to an
  even number (a resolution of 2 seconds) and no time at midnight; "time" is
  the same time to the second in ISO 8601, with the offset from UTC
  (2026-12-15T19:06:14+00:00), for programs to read. A backslash (but on Windows,
  where it only separates folders and is shown as it is), tab, line break or
  other control character inside a field is written as \\, \t, \n, \r or \xNN.
  A dry run writes the number and the path of each file (and, with
  --restore, the file it would restore; with --output, where the result would go),
  then what the run's row will say: "fail" and the remark for a file that the run
  would fail (a link, a page that cannot be read, transformed or written, a
  backup that cannot be made), which makes the exit status 1 as the run's, "skip"
  and the remark for a file left alone, "done" and the remark for a file done
  with one (a charset detected, a page protected again); with --json the run's
  object of the row ("succeeded", "remark", "reason"...), and "restoreTarget"
  for a restore. JSON strings are UTF-8, names too (on
  Windows converted from the code page); on Linux a byte of a name that is not
  valid UTF-8 is written as \udcXX. A JSON object of a page
  also holds "charset", the charset the page was read or written in ("GBK",
  "UTF-8", "Big5", "windows-1252"...), or null where none was decided; "skipped",
  whether a skip option left it alone; "charsetNote" where the charset was guessed
  from the page's bytes ("charset detected as GBK"); "alreadyProtected" for a page
  that already was a protected page and was protected again; and with --output,
  "output", where its result went, "excluded" for an excluded path and
  "linkTarget" for a link.
  When standard error is a terminal it shows a progress bar and a closing
  summary, which counts the pages protected again and names --skip-protected
  (without a summary a warning says so, unless --quiet). After a run that left
  backups beside the pages the program says so once on standard error (not with
  --quiet); --json counts them in the summary's "backupsBesidePages".

Exit status:
  0  every file succeeded, or there was nothing to do (no page, no backup in
     FOLDER: said on standard error)
  1  a file failed, or standard output could not be written (a reader that
     goes away, as with "| head", ends the program as SIGPIPE does)
  2  wrong usage, or a folder check failed (no folder given, the folder does not
     exist or may not be read, no --restore or --delete for backups, another job
     is working on the folder);
     the message is the window's, followed by its meaning in English
  128+N  stopped by signal N (130 SIGINT, 143 SIGTERM, 129 SIGHUP): the file at
     hand was finished and no other was touched
)";
}

}  // namespace mirvane::cli
