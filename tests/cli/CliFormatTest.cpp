/*
 * Checks how command-line words become an invocation, and how results become text rows, JSON
 * objects, progress bars and summaries, by calling the functions directly. The argument tests read
 * either the error text or the invocation's fields from what ParseArguments returns, and also try
 * ParseCodePage and ParseExtensions alone. The format tests build ResultRow, Summary and
 * PlannedPage values by hand, then compare the exact bytes or parse the JSON back through
 * test::JsonObject. The tests share no fixture, but the time zone test changes the process's TZ
 * and has to put it back before it ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "batch/Paths.h"
#include "cli/CliArgs.h"
#include "cli/CliFormat.h"
#include "tests/cli/JsonObject.h"

namespace mirvane::cli {
namespace {

struct ArgsCase {
  std::vector<std::string> arguments;
  std::string error;  // a part of the message; empty when the line is sound
};

// Looks at the error text alone, so a line that parses without error into wrong fields would still
// pass here; ReadsOperandsAndOptions checks the values.
TEST(CliArgs, SoundAndWrongCommandLines) {
  // An abbreviation has to fit one option: "--rec" fits only '--recursive', while "--re" also fits
  // '--restore' and is refused with both names. A misspelling such as "--recursve" is the start of
  // no option, so it gets a suggestion instead.
  const std::vector<ArgsCase> cases = {
      {{"encode", "a.htm", "-"}, ""},
      {{"--codepage", "936", "decode", "a", "a"}, ""},
      {{"encode-folder", "--recursive", "web", "--backup", "--json"}, ""},
      {{"backups", "web", "--restore", "--delete", "--dry-run", "--codepage=UTF-8"}, ""},
      {{"decode-folder", "--", "--odd-name"}, ""},
      {{}, "no command"},
      {{"protect", "x"}, "unknown command 'protect'"},
      {{"encode-folder", "-x", "web"}, "unknown option '-x'"},
      // Short forms, grouped or not, and abbreviations as getopt_long takes them.
      {{"encode-folder", "-rbn", "web", "-q"}, ""},
      {{"decode-folder", "web", "-o", "out", "--rec", "--dry", "--js"}, ""},
      {{"decode-folder", "web", "-oout"}, ""},
      {{"encode", "-", "-", "-v"}, ""},
      {{"encode-folder", "web", "--re"},
       "option '--re' is ambiguous; possibilities: '--restore' '--recursive'"},
      {{"encode-folder", "web", "--recursve"},
       "unknown option '--recursve'; did you mean '--recursive'?"},
      {{"encode-folder", "web", "--dryrun"}, "did you mean '--dry-run'?"},
      {{"encode-folder", "web", "--frobnicate"}, "unknown option '--frobnicate'"},
      {{"encod", "a", "b"}, "unknown command 'encod'; did you mean 'encode'?"},
      {{"encode-folder", "web", "--json=yes"}, "option '--json' takes no value"},
      {{"encode-folder", "web", "-o"}, "option '--output' needs a value"},
      {{"encode", "a", "b", "-q", "-v"}, "'--quiet' and '--verbose' do not go together"},
      {{"encode", "a", "b", "-r"}, "'--recursive' does not apply to 'encode'"},
      {{"encode", "a"}, "takes SOURCE and TARGET"},
      {{"encode", "a", "b", "c"}, "takes SOURCE and TARGET"},
      {{"encode-folder"}, "takes one FOLDER"},
      {{"backups", "a", "b"}, "takes one FOLDER"},
      {{"backups", "web", "--backup"}, "'--backup' does not apply to 'backups'"},
      {{"encode-folder", "web", "--restore"}, "'--restore' does not apply"},
      {{"encode", "a", "b", "--json"}, "'--json' does not apply to 'encode'"},
      {{"decode", "a", "b", "--dry-run"}, "'--dry-run' does not apply"},
      {{"encode", "a", "b", "--codepage"}, "needs a value"},
      {{"encode", "a", "b", "--codepage", "latin1"}, "unknown code page 'latin1'"},
      // The pipeline options.
      {{"encode-folder", "web", "--output", "out", "--exclude=*.tmp", "--skip-protected"}, ""},
      {{"decode-folder", "web", "--output=out", "--exclude-from", "x.txt", "--skip-plain"}, ""},
      {{"encode-folder", "web", "--output", "out", "--backup"}, "do not go together"},
      {{"encode-folder", "web", "--output", "a", "--output", "b"}, "may be given once"},
      {{"encode-folder", "web", "--output"}, "'--output' needs a value"},
      {{"encode-folder", "web", "--exclude="}, "'--exclude' needs a value"},
      {{"encode-folder", "web", "--skip-plain"}, "'--skip-plain' does not apply"},
      {{"decode-folder", "web", "--skip-protected"}, "'--skip-protected' does not apply"},
      {{"backups", "web", "--delete", "--exclude", "*"}, "'--exclude' does not apply"},
      {{"encode", "a", "b", "--output", "c"}, "'--output' does not apply"},
  };
  for (const ArgsCase& c : cases) {
    const ParseResult parsed = ParseArguments(c.arguments);
    // Sound lines need their own branch: find("") succeeds at position 0 of every string, so the
    // search below would accept whatever error came back.
    if (c.error.empty()) {
      EXPECT_EQ(parsed.error, "") << testing::PrintToString(c.arguments);
    } else {
      // A part of the message is enough, which lets a case pin the telling words without repeating
      // the whole sentence.
      EXPECT_NE(parsed.error.find(c.error), std::string::npos)
          << testing::PrintToString(c.arguments) << " gave: " << parsed.error;
    }
  }
}

TEST(CliArgs, ReadsOperandsAndOptions) {
  const ParseResult folder = ParseArguments(
      {"encode-folder", "--recursive", "web site/", "--backup", "--codepage", "utf8"});
  // ASSERT rather than EXPECT, so that the fields of a refused line are not checked as well and do
  // not bury the real error.
  ASSERT_EQ(folder.error, "");
  EXPECT_EQ(folder.invocation.command, Command::EncodeFolder);
  // The operand comes back as typed, with its space and its trailing slash.
  EXPECT_EQ(folder.invocation.folder, "web site/");
  EXPECT_TRUE(folder.invocation.makeBackups);
  EXPECT_TRUE(folder.invocation.includeSubfolders);
  EXPECT_FALSE(folder.invocation.dryRun);
  EXPECT_EQ(folder.invocation.codePage, CodePage::Utf8);

  // The "--" ends the options, which is what lets "-x" be the target here; without it a leading
  // dash would make it an option.
  const ParseResult file = ParseArguments({"decode", "-", "--", "-x"});
  ASSERT_EQ(file.error, "");
  EXPECT_EQ(file.invocation.source, "-");
  EXPECT_EQ(file.invocation.target, "-x");
  // An absent option leaves the code page empty, so the caller can tell "not given" from a page
  // that was named.
  EXPECT_FALSE(file.invocation.codePage.has_value());

  // An empty folder is an operand, for the folder check to answer.
  const ParseResult empty = ParseArguments({"backups", "", "--delete"});
  ASSERT_EQ(empty.error, "");
  EXPECT_EQ(empty.invocation.folder, "");
  EXPECT_TRUE(empty.invocation.remove);

  const ParseResult pipeline =
      ParseArguments({"encode-folder", "--exclude", "a/", "web", "--output", "../out",
                      "--exclude=**/*.tmp", "--exclude-from", "ignore.txt", "--skip-protected"});
  // Options may stand on either side of the folder, and "--exclude" takes the next word as its
  // value, so "a/" must not be mistaken for the folder.
  ASSERT_EQ(pipeline.error, "");
  EXPECT_EQ(pipeline.invocation.folder, "web");
  EXPECT_EQ(pipeline.invocation.output, Text("../out"));
  EXPECT_EQ(pipeline.invocation.excludes, (std::vector<Text>{"a/", "**/*.tmp"}));
  EXPECT_EQ(pipeline.invocation.excludeFiles, (std::vector<Text>{"ignore.txt"}));
  EXPECT_TRUE(pipeline.invocation.skipProtected);

  // Grouped short options, a value glued to its option, and "-" as an operand.
  const ParseResult shortForms = ParseArguments({"-rq", "encode-folder", "-oout", "web", "-n"});
  // The group "-rq" comes before the command, so the command is the first operand and not simply
  // the first word.
  ASSERT_EQ(shortForms.error, "");
  EXPECT_TRUE(shortForms.invocation.includeSubfolders);
  EXPECT_TRUE(shortForms.invocation.quiet);
  EXPECT_TRUE(shortForms.invocation.dryRun);
  EXPECT_EQ(shortForms.invocation.output, Text("out"));
  EXPECT_EQ(shortForms.invocation.folder, "web");
  // "--ver" would fit both '--verbose' and '--version'; "--verb" is long enough to leave only the
  // first.
  const ParseResult input = ParseArguments({"decode", "-", "-", "--verb"});
  ASSERT_EQ(input.error, "");
  EXPECT_EQ(input.invocation.source, "-");
  EXPECT_EQ(input.invocation.target, "-");
  EXPECT_TRUE(input.invocation.verbose);

  // --help and --version win over errors.
  EXPECT_EQ(ParseArguments({"bogus", "--nope", "--help"}).invocation.command, Command::Help);
  EXPECT_EQ(ParseArguments({"--version", "encode"}).invocation.command, Command::Version);
  // "encode" without its operands is an error on its own, yet the message has to stay empty when
  // the version is asked for.
  EXPECT_EQ(ParseArguments({"--version", "encode"}).error, "");
  EXPECT_EQ(ParseArguments({"-V"}).invocation.command, Command::Version);
  EXPECT_EQ(ParseArguments({"--he"}).invocation.command, Command::Help);
}

// The names people type for a code page: its number, "cp" and its number, or a label that a
// page's <meta charset> may give; a charset whose code page the program does not serve is none.
TEST(CliArgs, CodePagesByTheNamesPeopleType) {
  // The refused names include edge cases of the number form: "cp" with no digits after it, and
  // "99999999999", which does not fit in 32 bits and must give no page rather than a wrapped
  // number.
  const std::pair<const char*, std::optional<CodePage>> cases[] = {
      {"936", CodePage::Cp936},    {"cp936", CodePage::Cp936},  {"CP936", CodePage::Cp936},
      {"gbk", CodePage::Cp936},    {"GBK", CodePage::Cp936},    {"gb2312", CodePage::Cp936},
      {"x-gbk", CodePage::Cp936},  {"65001", CodePage::Utf8},   {"cp65001", CodePage::Utf8},
      {"utf-8", CodePage::Utf8},   {"UTF-8", CodePage::Utf8},   {"utf8", CodePage::Utf8},
      {"big5", std::nullopt},      {"1252", std::nullopt},      {"gb18030", std::nullopt},
      {"shift_jis", std::nullopt}, {"", std::nullopt},          {"cp", std::nullopt},
      {"99999999999", std::nullopt}, {"utf-16", std::nullopt},
  };
  for (const auto& [name, page] : cases) EXPECT_EQ(ParseCodePage(name), page) << name;
  // The option goes by the same names, whatever their case.
  EXPECT_EQ(ParseArguments({"encode", "a", "b", "--codepage=GBK"}).invocation.codePage,
            CodePage::Cp936);
}

TEST(CliArgs, ExtensionLists) {
  // A missing dot is added and a present one is kept, so "shtml" and ".stm" end in the same form;
  // the letters keep their case, as the next check shows.
  EXPECT_EQ(ParseExtensions("shtml,.stm"), (std::vector<Text>{".shtml", ".stm"}));
  EXPECT_EQ(ParseExtensions("SHTML"), (std::vector<Text>{".SHTML"}));
  // The backups' own extension is no page's: "bak" would rewrite the backups and make the
  // backups of backups count as pages' backups.
  for (const char* bad : {"", ",", "shtml,", "a/b", "tar.gz", ".", "bak", ".Bak", "shtml,BAK"}) {
    // One bad entry refuses the whole list: "shtml," fails for its empty last entry and
    // "shtml,BAK" for its second, though "shtml" alone is accepted.
    EXPECT_FALSE(ParseExtensions(bad).has_value()) << bad;
  }
  const ParseResult run =
      ParseArguments({"decode-folder", "web", "--ext", "shtml", "--ext=stm,inc"});
  ASSERT_EQ(run.error, "");
  // Each --ext adds to the list of the one before, in the order given.
  EXPECT_EQ(run.invocation.extensions, (std::vector<Text>{".shtml", ".stm", ".inc"}));
  // Files read as XML cannot be protected pages (an XML parser refuses the protected page,
  // and runs no document.write): refused, saying why, however they are written.
  for (const char* xml : {"xhtml", ".XHTML", "shtml,xht", "Xml", "svg"}) {
    // "shtml,xht" shows that an accepted extension beside an XML one does not save the list.
    const ParseResult refused = ParseArguments({"encode-folder", "web", "--ext", xml});
    EXPECT_NE(refused.error.find("option '--ext' refuses"), std::string::npos) << xml;
    EXPECT_NE(refused.error.find("an XML parser refuses"), std::string::npos) << refused.error;
  }
}

TEST(CliFormat, FieldsKeepOneFileOnOneLine) {
  EXPECT_EQ(FieldText("plain name.htm"), "plain name.htm");
  // A backslash is an escape's where it can be part of a name; on Windows it separates names
  // only, and a path is shown as it is.
  const Text backslash = kNativePathStyle == PathStyle::Windows ? "\\" : "\\\\";
  // Tab, line feed and carriage return get short escapes, other control bytes and 0x7f the \xHH
  // form, and bytes from 0x80 up pass unchanged, so Chinese names stay readable.
  EXPECT_EQ(FieldText("a\tb\nc\rd\\e\x01\x7f\xe4\xb8\xad"),
            "a\\tb\\nc\\rd" + backslash + "e\\x01\\x7f\xe4\xb8\xad");
  const ResultRow row{"完成", "a\tb.htm", ".htm", "/srv/web/", "2024/5/1 9:05:04", "", "", "", ""};
  // Six tabs make seven fields: the number, then status, name, extension, folder, date and remark.
  // The empty remark still gets its tab, so a reader can split each row by position; the path,
  // reason and charset are not printed.
  EXPECT_EQ(RowLine(12, row, CodePage::Utf8),
            "12\t完成\ta\\tb.htm\t.htm\t/srv/web/\t2024/5/1 9:05:04\t\n");
  // A code page 936 console gets the program's texts in 936; the path's bytes stay.
  const ResultRow gbk{"失败", "\xd6\xd0.htm", ".htm", "/w/", "", "备份文件失败", "", "", ""};
  // The two kinds of text meet in one row: the status turns from UTF-8 into the four bytes ca a7
  // b0 dc, while the name's d6 d0 is copied. Converting the finished line as a whole would damage
  // such names. The two tabs in a row are the empty date.
  EXPECT_EQ(RowLine(1, gbk, CodePage::Cp936),
            "1\t\xca\xa7\xb0\xdc\t\xd6\xd0.htm\t.htm\t/w/"
            "\t\t\xb1\xb8\xb7\xdd\xce\xc4\xbc\xfe\xca\xa7\xb0\xdc\n");
}

// The string as a JSON parser reads it back.
WideText ParsedBack(const Text& jsonString) {
  // JsonObject parses objects, so the bare string is wrapped as the value of a one-key object.
  const auto object = test::JsonObject::Parse("{\"s\":" + jsonString + "}");
  EXPECT_TRUE(object.has_value()) << jsonString;
  // A failed parse has already been recorded above; the empty text keeps the missing object from
  // being dereferenced.
  return object ? object->Wide("s") : WideText();
}

TEST(CliFormat, JsonStringsParseBack) {
  EXPECT_EQ(JsonString("index.htm"), "\"index.htm\"");
  EXPECT_EQ(JsonString("q\"b\\t\tn\nc\x01"), "\"q\\\"b\\\\t\\tn\\nc\\u0001\"");
  // Valid UTF-8, a four-byte character among it, stays as it is.
  EXPECT_EQ(JsonString("\xe5\xae\x8c\xe6\x88\x90 \xf0\x9f\x98\x80"),
            "\"\xe5\xae\x8c\xe6\x88\x90 \xf0\x9f\x98\x80\"");
  // Stray bytes (a code page 936 name, a cut sequence) become \udcXX.
  EXPECT_EQ(JsonString("\xd6\xd0x\xe4\xb8"), "\"\\udcd6\\udcd0x\\udce4\\udcb8\"");

  EXPECT_EQ(ParsedBack(JsonString("q\"b\\t\tn\nc\x01")), u"q\"b\\t\tn\nc\x01");
  // In UTF-16 the four-byte character is a surrogate pair, so it reads back as two units.
  EXPECT_EQ(ParsedBack(JsonString("\xe5\xae\x8c \xf0\x9f\x98\x80")), u"\u5B8C \U0001F600");
  EXPECT_EQ(ParsedBack(JsonString("\xd6\xd0")), u"\xDCD6\xDCD0");
}

TEST(CliFormat, RowObjectsNameTheCharset) {
  ResultRow row{"\xe5\xae\x8c\xe6\x88\x90", "a", ".htm", "/web/", "", "", "/web/a.htm", "", "Big5"};
  auto object = test::JsonObject::Parse(RowJson(1, row));
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(object->Str("charset"), "Big5");
  // With no charset known, the object has to give null, not an empty string that could pass for a
  // name.
  row.charset.clear();
  object = test::JsonObject::Parse(RowJson(1, row));
  ASSERT_TRUE(object.has_value());
  EXPECT_TRUE(object->IsNull("charset"));
}

TEST(CliFormat, RowObjectsGiveExactNamesAndTheWindowsColumns) {
#ifdef _WIN32
  // The folder is spelled the platform's way because the name and folder are split off the path at
  // its separators.
  const Text folder = "C:\\srv\\Web\\Sub\\";
#else
  const Text folder = "/srv/Web/Sub/";
#endif
  // The display columns are lower-cased while the path keeps the exact spelling. The checks below
  // thus show that "name", "extension" and "folder" come from the path, and that "columns" keeps
  // the lower-cased texts.
  ResultRow row{
      "完成", "mixedcase.html",         ".html", AsciiLower(folder), "2026/12/15 19:06:14",
      "",     folder + "MixedCase.HTML"};
  row.modified = 1797361574;  // 2026-12-15 19:06:14 UTC
  const auto object = test::JsonObject::Parse(RowJson(3, row));
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(object->Str("name"), "MixedCase.HTML");
  EXPECT_EQ(object->Str("extension"), ".HTML");
  EXPECT_EQ(object->Str("folder"), folder);
  EXPECT_EQ(object->Str("path"), folder + "MixedCase.HTML");
  // The expected text is computed, not written out, since it depends on the time zone of the
  // machine running the test.
  EXPECT_EQ(object->Str("time"), IsoTimeText(1797361574));
  EXPECT_EQ(object->Strs("columns"),
            (std::vector<Text>{"3", "完成", "mixedcase.html", ".html", AsciiLower(folder),
                               "2026/12/15 19:06:14", ""}));
  // The date column is still filled in; "time" depends on the modification time alone and becomes
  // null without it.
  row.modified.reset();
  EXPECT_TRUE(test::JsonObject::Parse(RowJson(3, row))->IsNull("time"));
}

#ifndef _WIN32
// Zones written as POSIX rules, which need no time zone database.
TEST(CliFormat, IsoTimesCarryTheOffsetFromUtc) {
  const char* saved = std::getenv("TZ");
  // Copied at once, because setenv below may invalidate the pointer that getenv returned.
  const std::string before = saved ? saved : "";
  struct Case {
    const char* zone;
    const char* text;
  };
  // POSIX zones count hours west of UTC as positive, so the signs look reversed: "CST-8" is +08:00
  // and moves 19:06:14 to 03:06:14 on the next day, while "NST3:30" is -03:30 and gives 15:36:14.
  const Case cases[] = {
      {"UTC0", "2026-12-15T19:06:14+00:00"},
      {"CST-8", "2026-12-16T03:06:14+08:00"},
      {"NST3:30", "2026-12-15T15:36:14-03:30"},
  };
  for (const Case& c : cases) {
    setenv("TZ", c.zone, 1);
    // Makes the C library read the changed TZ; without it the zone of the previous case could stay
    // in use.
    tzset();
    EXPECT_EQ(IsoTimeText(1797361574), c.text) << c.zone;
  }
  // An unset TZ is not the same as an empty one, and "before" is empty in both cases, so the
  // pointer decides whether to set or unset.
  if (saved) {
    setenv("TZ", before.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // Brings the library's zone state back in line with the restored variable for the tests that
  // follow in this process.
  tzset();
}
#endif

TEST(CliFormat, ProgressBarFitsTheTerminal) {
  EXPECT_EQ(ProgressBarText(0, 4, "", 80), "[....................] 0/4");
  // The bar has twenty cells, filled in proportion: 2 of 4 gives ten.
  EXPECT_EQ(ProgressBarText(2, 4, "/srv/web/", 80), "[##########..........] 2/4 /srv/web/");
  // Past its maximum the bar stays full.
  EXPECT_EQ(ProgressBarText(5, 4, "", 80), "[####################] 5/4");
  // A long folder is cut at the front, at a whole character.
  const Text folder = "/srv/" + Text(100, 'x') + "/\xe4\xb8\xad\xe6\x96\x87/";
  const Text bar = ProgressBarText(1, 4, folder, 40);
  // The text stays one short of the width of 40. The bar and count take 27 bytes and "..." three,
  // which leaves nine for the folder's end: one "x" and the eight bytes of "/中文/".
  EXPECT_LE(bar.size(), 39u);
  EXPECT_NE(bar.find(" ...x"), std::string::npos) << bar;
  EXPECT_EQ(bar.substr(bar.size() - 7), "\xe4\xb8\xad\xe6\x96\x87/");
  // Lengths are counted in bytes. Width 35 allows 34: 27 for the bar and count, three for "..."
  // and four for "文/".
  EXPECT_EQ(ProgressBarText(1, 4, "/srv/\xe4\xb8\xad\xe6\x96\x87/", 35),
            "[#####...............] 1/4 ...\xe6\x96\x87/");
  // One byte less leaves three, which cannot hold "文/"; the whole character is dropped rather than
  // split, and only the slash remains.
  EXPECT_EQ(ProgressBarText(1, 4, "/srv/\xe4\xb8\xad\xe6\x96\x87/", 34),
            "[#####...............] 1/4 .../");
}

TEST(CliFormat, SummaryAndDryRunObjects) {
  // The count of already protected pages is left out here and so is zero, and the object below has
  // no "alreadyProtected" key.
  const Summary summary{"backups", false, 3, 2, 1, 1};
  EXPECT_EQ(SummaryJson(summary),
            "{\"type\":\"summary\",\"command\":\"backups\",\"dryRun\":false,\"files\":3,"
            "\"succeeded\":2,\"failed\":1,\"exitStatus\":1}\n");
  // Pages protected a second time are counted, and the way to leave them alone is named.
  const Summary twice{"encode-folder", false, 3, 3, 0, 0, 2};
  EXPECT_EQ(SummaryJson(twice),
            "{\"type\":\"summary\",\"command\":\"encode-folder\",\"dryRun\":false,"
            "\"files\":3,\"succeeded\":3,\"failed\":0,\"alreadyProtected\":2,"
            "\"exitStatus\":0}\n");
  EXPECT_EQ(SummaryLine(twice),
            "mirvane-cli: 3 files, 3 succeeded, 0 failed; 2 pages already were protected pages "
            "and are now protected twice (--skip-protected leaves such pages alone)\n");
  // A dry run has no succeeded or failed counts to give, and one page takes the singular wording.
  EXPECT_EQ(SummaryLine({"encode-folder", true, 3, 3, 0, 0, 1}),
            "mirvane-cli: 3 files would be treated; 1 page already is a protected page and would "
            "be protected twice (--skip-protected leaves such pages alone)\n");
  EXPECT_EQ(SummaryLine({"encode-folder", false, 1, 1, 0, 0, 0}),
            "mirvane-cli: 1 file, 1 succeeded, 0 failed\n");
}

// A dry run's line ends with what the run's row would say beyond a plain "done"; its JSON
// object is the run's object of that row.
TEST(CliFormat, DryRunLinesAndObjectsSayWhatTheRunsRowWill) {
  const Text path = "/w/a.htm";
  // Builds a page as a dry run plans it, with success derived from the status text; the skipped
  // mark is set on the row afterwards because MakeResultRow is not given it.
  const auto planned = [&](const Text& status, const Text& remark, bool skipped) {
    PlannedPage page{path};
    page.row = MakeResultRow(path, status == "完成", remark, std::nullopt);
    page.row.skipped = skipped;
    return page;
  };
  struct Case {
    PlannedPage page;
    Text target;
    Text line;
  };
  // An empty target means no target field. The word after it is "fail", "skip" or "done", and a
  // plain success without a remark gets none. A skipped page also has the status "完成", so the
  // skipped mark must be looked at before the status.
  const std::vector<Case> cases = {
      {planned("完成", "", false), "", "1\t/w/a.htm\n"},
      {planned("完成", "", false), "/o/a.htm", "1\t/w/a.htm\t/o/a.htm\n"},
      {planned("失败", "符号链接未处理", false), "", "1\t/w/a.htm\tfail\t符号链接未处理\n"},
      {planned("完成", "已加密,跳过", true), "/o/a.htm",
       "1\t/w/a.htm\t/o/a.htm\tskip\t已加密,跳过\n"},
      {planned("完成", "已是加密网页,再次加密", false), "",
       "1\t/w/a.htm\tdone\t已是加密网页,再次加密\n"},
      {planned("完成", "检测为 GBK", false), "", "1\t/w/a.htm\tdone\t检测为 GBK\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DryRunLine(1, c.page, c.target, CodePage::Utf8), c.line);
  }
  PlannedPage failed = planned("失败", "备份文件失败", false);
  failed.row.reason = "the backup copy could not be made: read-only file system";
  // Without a restore target nothing is added to the row's object, so it can be compared with
  // RowJson byte for byte.
  const Text object = DryRunJson(4, failed, std::nullopt);
  // The run's object, key for key.
  EXPECT_EQ(object, RowJson(4, failed.row));
  const auto parsed = test::JsonObject::Parse(object);
  ASSERT_TRUE(parsed.has_value()) << object;
  EXPECT_FALSE(parsed->Bool("succeeded", true));
  // A failure is told by "succeeded" being false, not by a key of its own.
  EXPECT_FALSE(parsed->Has("failed"));
  const auto restore =
      test::JsonObject::Parse(DryRunJson(2, planned("完成", "", false), Text("/w/a.htm")));
  ASSERT_TRUE(restore.has_value());
  // The target of a planned restore is the one thing the dry run's object adds to the row.
  EXPECT_EQ(restore->Str("restoreTarget"), "/w/a.htm");
  EXPECT_TRUE(restore->Bool("succeeded"));
}

}  // namespace
}  // namespace mirvane::cli
