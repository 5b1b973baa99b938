// Runs the built mirvane-cli on real folders and compares it with the library's jobs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "batch/Jobs.h"
#include "batch/PageFiles.h"
#include "batch/Paths.h"
#include "batch/DateText.h"
#include "batch/Walk.h"
#include "cli/CliFormat.h"
#include "codec/CodePage.h"
#include "codec/ProtectedPage.h"
#include "files/Files.h"
#include "files/FolderFiles.h"
#include "tests/cli/JsonObject.h"
#include "tests/cli/ProgramRunner.h"
#include "tests/support/Files.h"
#include "tests/support/RecordingSink.h"

namespace mirvane {
namespace {

using test::JsonObject;
using test::ProgramResult;
using test::ReadBytes;
using test::RecordingSink;
using test::RunProgram;
using test::SetModificationTime;
using test::Shown;
using test::TempTree;
namespace fs = std::filesystem;

const Text kDone = "完成";
const Text kFailed = "失败";
// Long enough that its payload outgrows the banner, so that it decodes back to itself.
const Text kPage =
    "<html>\r\n<body><p>\xe4\xb8\xad\xe6\x96\x87 " + Text(200, 'x') + "</p></body>\r\n</html>\r\n";

// Every entry below root, by relative path: a file's bytes, or a mark for a folder.
std::map<Text, Text> Snapshot(const Text& root) {
  std::map<Text, Text> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const Text relative = fs::relative(entry.path(), root).string();
    entries[relative] = entry.is_directory() ? Text("<folder>") : ReadBytes(entry.path().string());
  }
  return entries;
}

// The same, with each file's modification time.
std::map<Text, Text> SnapshotWithTimes(const Text& root) {
  std::map<Text, Text> entries = Snapshot(root);
  for (auto& [relative, content] : entries) {
#ifdef _WIN32
    std::error_code error;
    content +=
        "@" +
        std::to_string(
            fs::last_write_time(test::FsPath(root + relative), error).time_since_epoch().count());
#else
    struct stat st {};
    lstat((root + relative).c_str(), &st);
    content += "@" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
#endif
  }
  return entries;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each line of the output as a JSON object; a line that does not parse fails the test.
std::vector<JsonObject> JsonLines(const std::string& out) {
  std::vector<JsonObject> objects;
  for (const std::string& line : Lines(out)) {
    const std::optional<JsonObject> object = JsonObject::Parse(line);
    EXPECT_TRUE(object.has_value()) << line;
    if (object) objects.push_back(*object);
  }
  return objects;
}

Text Utf8(const JsonObject& object, const char* key) { return object.Str(key); }

// A result row and its number, read back from either output form.
struct PrintedRow {
  int number = 0;
  ResultRow row;
};

std::vector<PrintedRow> RowsFromJson(const std::vector<JsonObject>& objects) {
  std::vector<PrintedRow> rows;
  for (const JsonObject& o : objects) {
    if (Utf8(o, "type") != "file") continue;
    EXPECT_EQ(o.Bool("succeeded"), Utf8(o, "status") == kDone);
    // The exact name and folder, and the window's lower-cased columns beside them.
    EXPECT_EQ(Utf8(o, "folder") + Utf8(o, "name"), Utf8(o, "path"));
    const std::vector<Text> columns = o.Strs("columns");
    EXPECT_EQ(columns.size(), 7u);
    if (columns.size() != 7) continue;
    EXPECT_EQ(columns[2], AsciiLower(Utf8(o, "name")));
    rows.push_back({o.Int("number"),
                    {Utf8(o, "status"), columns[2], columns[3], columns[4], Utf8(o, "date"),
                     Utf8(o, "remark"), "", "", ""}});
  }
  return rows;
}

// A field of a text row read back: "\\", "\t", "\n", "\r" and "\xHH" stand for their bytes
// (on Windows a field is shown as it is); a double-byte character of the code page is kept
// whole, its second byte may be that of "\".
Text FieldBack(const std::string& field) {
  // A Windows path is shown as it is: no name there holds a backslash or a control byte.
  if (kNativePathStyle == PathStyle::Windows) return field;
  Text bytes;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto byte = static_cast<unsigned char>(field[i]);
    if (IsLeadByte(byte) && i + 1 < field.size() &&
        static_cast<unsigned char>(field[i + 1]) >= 0x40) {
      bytes += field[i];
      bytes += field[++i];
      continue;
    }
    if (field[i] != '\\' || i + 1 == field.size()) {
      bytes += field[i];
      continue;
    }
    const char e = field[++i];
    if (e == 'x' && i + 2 < field.size()) {
      bytes += static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      bytes += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    }
  }
  return bytes;
}

std::vector<PrintedRow> RowsFromLines(const std::string& out) {
  std::vector<PrintedRow> rows;
  for (const std::string& line : Lines(out)) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(FieldBack(field));
    if (!line.empty() && line.back() == '\t') fields.push_back("");
    EXPECT_EQ(fields.size(), 7u) << line;
    if (fields.size() != 7) continue;
    rows.push_back(
        {std::stoi(fields[0]),
         {fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], "", "", ""}});
  }
  return rows;
}

class CliProgram : public ::testing::Test {
 protected:
  TempTree tree;
};

// ---- single files ----

TEST_F(CliProgram, FileTransformsWriteWhatTheLibraryWrites) {
  using Transform = bool (*)(LineList&, LineList&, const Text&, const Text&);
  LineList a, b;
  const Text protectedPage = tree.Write("made/protected.htm", "");
  tree.Write("made/source.htm", kPage);
  ASSERT_TRUE(EncodeHtmlFile(a, b, tree / "made/source.htm", protectedPage));

  const std::vector<std::pair<const char*, Text>> sources = {
      {"page", kPage},           {"empty", ""},       {"breaks", "a\rb\n\nc"},
      {"zero", Text("a\0b", 3)}, {"short", "a\r\nb"}, {"protected", ReadBytes(protectedPage)}};
  const std::vector<std::pair<const char*, Transform>> commands = {{"encode", EncodeHtmlFile},
                                                                   {"decode", DecodeHtmlFile}};
  for (const auto& [command, transform] : commands) {
    for (const auto& [name, bytes] : sources) {
      SCOPED_TRACE(std::string(command) + " " + name);
      const Text source = tree.Write(std::string(name) + ".htm", bytes);
      const Text expected = tree / (std::string(name) + "." + command + ".library");
      const bool ok = transform(a, b, source, expected);
      const int status = ok ? 0 : 1;

      const Text target = tree / (std::string(name) + "." + command + ".out");
      const ProgramResult toFile = RunProgram({command, source, target});
      EXPECT_EQ(toFile.status, status) << toFile.err;
      EXPECT_EQ(ReadBytes(target), ReadBytes(expected));
      EXPECT_EQ(toFile.out, "");

      const ProgramResult toOut = RunProgram({command, source, "-"});
      EXPECT_EQ(toOut.status, status) << toOut.err;
      EXPECT_EQ(toOut.out, ok ? ReadBytes(expected) : "");
      EXPECT_EQ(ReadBytes(source), bytes);
    }
  }
}

TEST_F(CliProgram, FileTransformMessagesAndTargets) {
  const Text page = tree.Write("page.htm", kPage);

  // The target may be the source. Success is quiet unless --verbose asks.
  ProgramResult run = RunProgram({"encode", page, page});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  run = RunProgram({"decode", page, page, "--verbose"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, Shown("mirvane-cli: 文件解密成功! (the file was decoded)\n"));
  EXPECT_EQ(ReadBytes(page), kPage);
  run = RunProgram({"encode", page, tree / "quiet.htm", "-q"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "");

  // A missing source, or a folder, is the window's check.
  for (const Text& source : {tree / "missing.htm", Text()}) {
    run = RunProgram({"encode", source, tree / "out.htm"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, Shown("mirvane-cli: 来源文件不存在! (the source file does not exist)\n"));
  }
  run = RunProgram({"encode", tree.root(), tree / "out.htm"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, Shown("mirvane-cli: 来源文件不存在! (the source is a folder, not a file)\n"));
  // A target in a folder that does not exist (or is a file) is told as such, from a file or
  // from standard input alike, and nothing is made.
  for (const Text& source : {page, Text("-")}) {
    for (const Text& target : {tree / "no/such/folder/out.htm", page + "/out.htm"}) {
      run = RunProgram({"encode", source, target});
      EXPECT_EQ(run.status, 2) << target;
      EXPECT_EQ(run.err, Shown("mirvane-cli: 文件加密失败! 目标文件夹不存在 (the file could not "
                               "be encoded: the target's folder does not exist)\n"))
          << target;
    }
  }
  EXPECT_FALSE(fs::exists(tree / "no"));
  EXPECT_EQ(ReadBytes(page), kPage);
  // A target that cannot be written, and a page that is not protected, fail and make nothing.
  run = RunProgram({"decode", page, tree / "out.htm"});
  EXPECT_EQ(run.status, 1);
  // The reason, as a folder job's row gives it.
  EXPECT_EQ(run.err, Shown("mirvane-cli: 文件解密失败! 不是加密网页 (the file could not be "
                           "decoded: not a protected page)\n"));
  EXPECT_EQ(RunProgram({"decode", page, "-"}).err, run.err);
  EXPECT_FALSE(fs::exists(tree / "out.htm"));
  run = RunProgram({"encode", page, ""});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(Shown("文件加密失败! 文件不存在 (the file could not be encoded: ")),
            std::string::npos)
      << run.err;
  EXPECT_EQ(tree.Write("out.htm", "kept"), tree / "out.htm");
  EXPECT_EQ(RunProgram({"decode", page, tree / "out.htm"}).status, 1);
  EXPECT_EQ(ReadBytes(tree / "out.htm"), "kept");
}

TEST_F(CliProgram, CodePageOptionChangesHowPagesAreRead) {
  // "你好" in code page 936, undeclared: Chinese characters that the bytes leave no doubt
  // about are read as GBK on every code page, as a browser reads them.
  const Text gbk = tree.Write("gbk.htm", "\xc4\xe3\xba\xc3");
  for (const char* page : {"936", "utf-8"}) {
    const ProgramResult run = RunProgram({"encode", gbk, "-", "--codepage", page});
    EXPECT_NE(run.out.find("var Words=\"%u4F60%u597D\""), std::string::npos) << page << run.out;
  }
  // Bytes that the detector cannot place are read in the code page's fallback: GBK's "丂丄"
  // with code page 936; with UTF-8 the locale's legacy charset, windows-1252 for C.UTF-8
  // (whose C1 bytes stay bytes), on Windows the active code page's (GetACP).
  const Text page = tree.Write("rare.htm", "<p>\x81\x40\x81\x41</p>");
  const ProgramResult cp936 = RunProgram({"encode", page, "-", "--codepage", "936"});
  EXPECT_NE(cp936.out.find("%u4E02%u4E04"), std::string::npos) << cp936.out;
  const ProgramResult utf8 = RunProgram({"encode", page, "-", "--codepage=utf-8"});
#ifdef _WIN32
  const bool legacyGbk = GetACP() == 936;
#else
  const bool legacyGbk = false;
#endif
  EXPECT_NE(utf8.out.find(legacyGbk ? "%u4E02%u4E04" : "%81%40%81A"), std::string::npos)
      << utf8.out;
#ifndef _WIN32
  // The locale (C.UTF-8) is a UTF-8 one.
  EXPECT_EQ(RunProgram({"encode", page, "-"}).out, utf8.out);
#endif
}

TEST_F(CliProgram, PagesAreReadInTheCharsetTheyDeclare) {
  // "繁體" in Big5 after a declaration: the same page whatever --codepage says.
  const Text bytes = "<meta charset=\"big5\">\r\n<p>\xc1\x63\xc5\xe9</p>";
  const Text page = tree.Write("big5.htm", bytes);
  const ProgramResult cp936 = RunProgram({"encode", page, "-", "--codepage", "936"});
  EXPECT_EQ(cp936.status, 0) << cp936.err;
  EXPECT_NE(cp936.out.find("%u7E41%u9AD4"), std::string::npos) << cp936.out;
  EXPECT_EQ(RunProgram({"encode", page, "-", "--codepage", "utf-8"}).out, cp936.out);
  const Text protectedPage = tree.Write("protected.htm", cp936.out);
  const ProgramResult back = RunProgram({"decode", protectedPage, "-", "--codepage", "utf-8"});
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.out, bytes + "\r\n");
}

// ---- checks and usage ----

TEST_F(CliProgram, FolderChecksComeInTheWindowsOrderAndTouchNothing) {
  tree.Write("style.css", "body{}");
  tree.Write("deep/sub/page.htm", kPage);
  tree.Write("deep/sub/page.htm.Bak", kPage);
  const Text deep = tree / "deep";
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"encode-folder", ""}, "请选择有效的文件目录! (no folder was given)"},
      {{"backups", ""}, "请选择有效的文件目录! (no folder was given)"},
      {{"decode-folder", tree / "missing"}, "文件目录不存在! (the folder does not exist)"},
      {{"backups", tree / "missing", "--restore"}, "文件目录不存在! (the folder does not exist)"},
      {{"encode-folder", tree / "style.css"}, "路径不是文件目录! (the path is not a folder)"},
      {{"decode-folder", tree / "style.css/"}, "路径不是文件目录! (the path is not a folder)"},
      {{"backups", deep}, "请选择针对备份文件的操作类别! (choose --restore, --delete or both)"},
      {{}, "no command given"},
      {{"protect", deep}, "unknown command 'protect'"},
      {{"encode-folder"}, "'encode-folder' takes one FOLDER"},
      {{"backups", deep, "--backup", "--restore"}, "option '--backup' does not apply to 'backups'"},
      {{"encode", "a"}, "'encode' takes SOURCE and TARGET"},
      {{"encode-folder", deep, "--codepage", "1252"}, "unknown code page '1252'"},
      {{"encode-folder", deep, "--codepage", "big5"},
       "unknown code page 'big5': use 936 (also cp936, gbk, gb2312) or 65001 (also utf-8, utf8)"},
      {{"encode-folder", deep, "--ext", "shtml,"}, "option '--ext' takes extensions"},
      {{"encode-folder", deep, "--ext", "shtml,xhtml"}, "option '--ext' refuses 'xhtml'"},
      {{"encode", "a", "b", "--ext", "shtml"}, "option '--ext' does not apply to 'encode'"},
  };
  const auto before = SnapshotWithTimes(tree.root());
  for (const Case& c : cases) {
    const ProgramResult run = RunProgram(c.arguments);
    EXPECT_EQ(run.status, 2) << testing::PrintToString(c.arguments);
    EXPECT_NE(run.err.find(Shown("mirvane-cli: " + c.message)), std::string::npos)
        << testing::PrintToString(c.arguments) << " wrote: " << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(SnapshotWithTimes(tree.root()), before);
  // The same folder with its subfolders holds work.
  EXPECT_EQ(RunProgram({"encode-folder", deep, "--recursive"}).status, 0);
}

// A folder with nothing to treat is no failure: the message goes to standard error and the
// status is 0, as find or rm -f have it; -q leaves the message out too.
TEST_F(CliProgram, NothingToDoIsNoFailure) {
  tree.Write("deep/sub/page.htm", kPage);
  tree.Write("deep/sub/page.htm.Bak", kPage);
  const Text deep = tree / "deep";
  // Not called a failure ("操作失败", as the windows' message box has it).
  const std::string noPage =
      "mirvane-cli: 文件目录中无[*.htm]或者[*.html]文件,无需操作 (the folder holds no *.htm or "
      "*.html file; nothing to do)\n";
  const std::string noBackup =
      "mirvane-cli: 文件目录中无[*.Bak]文件,无需操作 (the folder holds no *.Bak file; nothing "
      "to do)\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"encode-folder", deep, "--backup"}, noPage},
      {{"decode-folder", deep, "--dry-run", "--json"}, noPage},
      {{"backups", deep, "--restore", "--delete"}, noBackup},
      {{"backups", deep, "--delete", "-n"}, noBackup},
      {{"backups", deep, "--delete", "-q"}, ""},
  };
  const auto before = SnapshotWithTimes(tree.root());
  for (const auto& [arguments, message] : cases) {
    const ProgramResult run = RunProgram(arguments);
    EXPECT_EQ(run.status, 0) << testing::PrintToString(arguments);
    EXPECT_EQ(run.err, Shown(message)) << testing::PrintToString(arguments);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(SnapshotWithTimes(tree.root()), before);
#ifndef _WIN32
  // A second deletion of the backups does not stop a script that stops at the first failure.
  const Text cli = MIRVANE_CLI_PATH;
  const Text script = "set -e; for i in 1 2; do '" + cli + "' backups -r --delete '" + deep +
                      "' >/dev/null 2>&1; done; test ! -e '" + deep + "/sub/page.htm.Bak'";
  EXPECT_EQ(std::system(("bash -c \"" + script + "\"").c_str()), 0);
#endif
}

// --ext adds extensions to those a folder job treats; the others are left alone. A pattern
// that matched nothing is named at the end.
TEST_F(CliProgram, ExtensionsAndUnmatchedPatterns) {
  for (const char* name : {"a.shtml", "sub/b.STM", "c.php", "d.htm", "e.htm"}) {
    tree.Write(name, kPage);
  }
  const ProgramResult run = RunProgram({"encode-folder", tree.root(), "-rb", "--ext", "shtml",
                                        "--ext=.stm", "--exclude", "e.htm", "--exclude",
                                        "*.nothing", "--exclude", "/sub/e.htm"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out).size(), 3u) << run.out;
  for (const char* name : {"a.shtml", "sub/b.STM", "d.htm"}) {
    EXPECT_EQ(ReadBytes(tree / name).rfind("<!--Mirvane", 0), 0u) << name;
  }
  for (const char* name : {"c.php", "e.htm"}) EXPECT_EQ(ReadBytes(tree / name), kPage) << name;
  EXPECT_EQ(run.err,
            "mirvane-cli: warning: the exclude pattern '*.nothing' matched nothing\n"
            "mirvane-cli: warning: the exclude pattern '/sub/e.htm' matched nothing\n" +
                test::Shown("mirvane-cli: " + std::string(kBackupsBesidePages.text) + " (" +
                            kBackupsBesidePages.meaning + ")\n"));
  const ProgramResult quiet =
      RunProgram({"decode-folder", tree.root(), "-rq", "--ext", "shtml,stm", "--exclude",
                  "e.htm", "--exclude", "*.nothing"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  // The backups of those pages are the backups job's too.
  const ProgramResult restore =
      RunProgram({"backups", tree.root(), "-r", "--restore", "--delete", "--ext", "shtml,stm"});
  EXPECT_EQ(restore.status, 0) << restore.err;
  EXPECT_EQ(Lines(restore.out).size(), 3u) << restore.out;
  for (const char* name : {"a.shtml", "sub/b.STM", "d.htm"}) {
    EXPECT_EQ(ReadBytes(tree / name), kPage) << name;
    EXPECT_FALSE(test::Exists(tree / (Text(name) + ".Bak"))) << name;
  }
}

TEST(CliProgramInfo, HelpAndVersion) {
  const ProgramResult help = RunProgram({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: mirvane-cli COMMAND", 0), 0u);
  for (const char* word : {"encode-folder", "--dry-run", "--codepage", "tab", "Exit status",
                           "--ext", ".php", ".gitignore"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  const ProgramResult version = RunProgram({"encode", "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "mirvane-cli (Mirvane) 2.5\n");
}

// ---- folder jobs against the library ----

// The row's folder with the tree's root cut off; the root is lower-cased in rows.
Text RelativeFolder(const ResultRow& row, const Text& root) {
  const Text lowerRoot = AsciiLower(root);
  EXPECT_EQ(row.folder.rfind(lowerRoot, 0), 0u) << row.folder;
  return row.folder.substr(std::min(lowerRoot.size(), row.folder.size()));
}

using RowKey = std::tuple<Text, Text, Text, Text, Text>;  // folder, name, extension, status, remark
std::multiset<RowKey> Keys(const std::vector<ResultRow>& rows, const Text& root) {
  std::multiset<RowKey> keys;
  for (const ResultRow& r : rows)
    keys.insert({RelativeFolder(r, root), r.name, r.extension, r.status, r.remark});
  return keys;
}

TEST_F(CliProgram, FolderJobsMatchTheLibraryFileByFile) {
  TempTree twin;
  const std::vector<std::pair<Text, Text>> files = {
      {"index.htm", kPage},           {"About.HTML", kPage + "about"},
      {"sub/page.Htm", kPage},        {"sub/deeper/x.html", "<p>short</p>"},
      {"sub/site.htm/in.htm", kPage}, {".hidden.htm", kPage},
      {"style.css", "body{}"},        {"old.htm.Bak", "earlier"}};
  for (const auto& [name, bytes] : files) {
    tree.Write(name, bytes);
    twin.Write(name, bytes);
  }

  struct Step {
    std::vector<std::string> arguments;  // before the folder
    int status;
    bool json;
  };
  const std::vector<Step> steps = {
      {{"encode-folder", "--backup", "--recursive", "--json"}, 0, true},
      {{"decode-folder", "--recursive"}, 0, false},
      // The pages are no protected pages any more: every file fails and stays as it is.
      {{"decode-folder", "--json", "--recursive"}, 1, true},
      {{"encode-folder", "--backup"}, 0, false},
      {{"backups", "--restore", "--recursive", "--json"}, 0, true},
      {{"backups", "--delete"}, 0, false},
  };
  const DateFormats formats = SystemDateFormats();
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::PrintToString(step.arguments));
    std::vector<std::string> arguments = step.arguments;
    arguments.push_back(tree.root());
    const ProgramResult run = RunProgram(arguments);
    ASSERT_EQ(run.status, step.status) << run.err;

    RecordingSink sink;
    const bool recursive = std::count(arguments.begin(), arguments.end(), "--recursive") > 0;
    const bool backup = std::count(arguments.begin(), arguments.end(), "--backup") > 0;
    if (arguments[0] == "encode-folder")
      RunEncodeJob({twin.root(), backup, recursive, nullptr}, sink, formats);
    if (arguments[0] == "decode-folder")
      RunDecodeJob({twin.root(), backup, recursive, nullptr}, sink, formats);
    if (arguments[0] == "backups") {
      const bool restore = std::count(arguments.begin(), arguments.end(), "--restore") > 0;
      const bool remove = std::count(arguments.begin(), arguments.end(), "--delete") > 0;
      RunBackupJob({twin.root(), restore, remove, recursive, nullptr}, sink, formats);
    }

    EXPECT_EQ(Snapshot(tree.root()), Snapshot(twin.root()));

    std::vector<PrintedRow> printed;
    if (step.json) {
      const std::vector<JsonObject> objects = JsonLines(run.out);
      ASSERT_FALSE(objects.empty());
      const JsonObject& summary = objects.back();
      EXPECT_EQ(Utf8(summary, "type"), "summary");
      EXPECT_EQ(Utf8(summary, "command"), arguments[0]);
      EXPECT_EQ(summary.Bool("dryRun", true), false);
      EXPECT_EQ(summary.Int("files"), static_cast<int>(objects.size()) - 1);
      EXPECT_EQ(summary.Int("succeeded") + summary.Int("failed"), summary.Int("files"));
      EXPECT_EQ(summary.Int("failed") > 0, step.status == 1);
      EXPECT_EQ(summary.Int("exitStatus", -1), step.status);
      printed = RowsFromJson(objects);
    } else {
      printed = RowsFromLines(run.out);
    }
    std::vector<ResultRow> rows;
    for (std::size_t i = 0; i < printed.size(); ++i) {
      EXPECT_EQ(printed[i].number, static_cast<int>(i) + 1);
      rows.push_back(printed[i].row);
    }
    std::vector<ResultRow> expected = sink.rows();
    if (!step.json) {
      for (ResultRow& row : expected) {
        row.status = Shown(row.status);
        row.remark = Shown(row.remark);
      }
    }
    EXPECT_EQ(Keys(rows, tree.root()), Keys(expected, twin.root()));

    // The date column is the result window's: the file's time in the system locale's formats.
    std::map<Text, Text> realPaths;  // lower-cased path to the path
    for (const auto& [relative, content] : Snapshot(tree.root()))
      realPaths[AsciiLower(tree / relative)] = tree / relative;
    for (const ResultRow& row : rows) {
      // A deleted backup is gone; its date is checked where its time is known.
      const auto real = realPaths.find(row.folder + row.name);
      if (real != realPaths.end()) {
        const Text date = FileDateText(real->second, formats);
        EXPECT_EQ(row.date, step.json ? date : Shown(date)) << real->second;
      }
    }
  }
  // Where the library and the program agree, they also did the work.
  EXPECT_EQ(ReadBytes(tree / "index.htm"), kPage);
  EXPECT_EQ(ReadBytes(tree / "old.htm"), "earlier");
  EXPECT_FALSE(fs::exists(tree / "index.htm.Bak"));
  EXPECT_EQ(ReadBytes(tree / "sub/page.Htm.Bak"), kPage);
}

TEST_F(CliProgram, BackupRowsShowTheBackupsOwnTimeAndFailures) {
  tree.Write("a.htm.Bak", "a before");
  tree.Write("b.htm.bak", "b before");
  tree.MakeFolder("dir.htm");  // "dir.htm.BAK" would be restored over a folder: that fails
  tree.Write("dir.htm.BAK", "d");
  const std::time_t noon = 1714564800 + 12 * 3600 + 7;  // 2024-05-02 12:00:07 UTC, odd seconds
  for (const char* name : {"a.htm.Bak", "b.htm.bak", "dir.htm.BAK"})
    SetModificationTime(tree / name, noon);

  const ProgramResult run = RunProgram({"backups", tree.root(), "--restore", "--delete", "--json"});
  EXPECT_EQ(run.status, 1);
  const std::vector<PrintedRow> rows = RowsFromJson(JsonLines(run.out));
  ASSERT_EQ(rows.size(), 3u);
  const Text date = DateColumnText(test::LocalTime(noon), SystemDateFormats());
  for (const PrintedRow& printed : rows) {
    EXPECT_EQ(printed.row.date, date);
    EXPECT_EQ(printed.row.status, printed.row.name == "dir.htm.bak" ? kFailed : kDone)
        << printed.row.name;
  }
  EXPECT_EQ(ReadBytes(tree / "a.htm"), "a before");
  EXPECT_EQ(ReadBytes(tree / "b.htm"), "b before");
  EXPECT_FALSE(fs::exists(tree / "a.htm.Bak"));
  // The backup whose restore failed is kept.
  EXPECT_EQ(ReadBytes(tree / "dir.htm.BAK"), "d");
}

TEST_F(CliProgram, DryRunListsTheFilesAndTouchesNothing) {
  for (const char* name : {"index.htm", "A.HTML", "sub/b.htm", "sub/c.htm.Bak", "d.Bak", "e.txt"}) {
    tree.Write(name, kPage);
  }
  const auto before = SnapshotWithTimes(tree.root());
  std::set<Text> pages;
  WalkFolder(
      tree.root(), true, [](const Text& p) { return IsHtmlFile(p); },
      [&](const WalkFile& f) { pages.insert(f.path); });
  ASSERT_EQ(pages.size(), 3u);

  const ProgramResult lines =
      RunProgram({"encode-folder", tree.root(), "--recursive", "--backup", "--dry-run"});
  EXPECT_EQ(lines.status, 0);
  std::set<Text> listed;
  int number = 0;
  for (const std::string& line : Lines(lines.out)) {
    EXPECT_EQ(line.substr(0, line.find('\t')), std::to_string(++number));
    listed.insert(FieldBack(line.substr(line.find('\t') + 1)));
  }
  EXPECT_EQ(listed, pages);

  const ProgramResult top = RunProgram({"decode-folder", tree.root(), "--dry-run", "--json"});
  const std::vector<JsonObject> objects = JsonLines(top.out);
  ASSERT_EQ(objects.size(), 3u);  // index.htm, A.HTML, the summary
  EXPECT_EQ(objects.back().Bool("dryRun"), true);
  EXPECT_EQ(objects.back().Int("files"), 2);

  const ProgramResult backups = RunProgram(
      {"backups", tree.root(), "--restore", "--delete", "--recursive", "--dry-run", "--json"});
  std::map<Text, Text> targets;
  for (const JsonObject& o : JsonLines(backups.out)) {
    if (Utf8(o, "type") == "file") targets[Utf8(o, "path")] = Utf8(o, "restoreTarget");
  }
  // d.Bak is no page's backup.
  EXPECT_EQ(targets, (std::map<Text, Text>{{tree / "sub/c.htm.Bak", tree / "sub/c.htm"}}));
  EXPECT_EQ(SnapshotWithTimes(tree.root()), before);
}

#ifndef _WIN32
// A folder that the job could not walk (here one that another job holds) is no silent gap in
// the list: it is named, and the exit status says that the job would fail.
TEST_F(CliProgram, DryRunNamesTheFolderItCannotWalkAndFails) {
  tree.Write("index.htm", kPage);
  tree.Write("held/a.htm", kPage);
  tree.Write("held/a.htm.Bak", kPage);
  FolderLock::State state;
  std::error_code error;
  const auto held = FolderLock::Take(tree / "held", state, error);
  ASSERT_TRUE(held);
  for (const std::vector<Text>& args : std::vector<std::vector<Text>>{
           {"encode-folder", tree.root(), "--recursive", "--dry-run"},
           {"decode-folder", tree.root(), "--recursive", "--dry-run", "--json"},
           {"backups", tree.root(), "--restore", "--recursive", "--dry-run"}}) {
    SCOPED_TRACE(args.front());
    const ProgramResult run = RunProgram(args);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.err.find(tree / "held"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("a.htm"), std::string::npos) << run.out;
  }
  held->Release();
}
#endif

#ifndef _WIN32
TEST_F(CliProgram, AwkwardNamesStayOnOneLineAndParseBack) {
  const Text quoted = "we\"ird\tname.htm";
  const Text gbk = "\xd6\xd0.htm";  // not UTF-8
  tree.Write(quoted, kPage);
  tree.Write(gbk, kPage);
  const ProgramResult json = RunProgram({"encode-folder", tree.root(), "--json"});
  EXPECT_EQ(json.status, 0);
  std::set<WideText> names;
  for (const JsonObject& o : JsonLines(json.out)) {
    if (Utf8(o, "type") == "file") names.insert(o.Wide("name"));
  }
  const WideText stray = u"\xDCD6\xDCD0.htm";
  EXPECT_EQ(names, (std::set<WideText>{u"we\"ird\tname.htm", stray}));

  const ProgramResult text = RunProgram({"decode-folder", tree.root()});
  EXPECT_EQ(text.status, 0);
  const std::vector<PrintedRow> rows = RowsFromLines(text.out);
  ASSERT_EQ(rows.size(), 2u);
  std::set<Text> printedNames{rows[0].row.name, rows[1].row.name};
  EXPECT_EQ(printedNames, (std::set<Text>{quoted, gbk}));
}
#endif

#ifndef _WIN32
TEST_F(CliProgram, ProgressBarOnlyOnATerminal) {
  for (const char* name : {"a.htm", "sub/b.htm", "sub/c.htm"}) tree.Write(name, kPage);
  const ProgramResult piped = RunProgram({"encode-folder", tree.root(), "--recursive"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(Lines(piped.out).size(), 3u);

  const ProgramResult terminal =
      RunProgram({"decode-folder", tree.root(), "--recursive"}, ".", true);
  EXPECT_EQ(terminal.status, 0);
  EXPECT_EQ(Lines(terminal.out).size(), 3u);
  EXPECT_NE(terminal.err.find("\r[####################] 3/3 "), std::string::npos) << terminal.err;
  EXPECT_NE(terminal.err.find(tree / "sub/"), std::string::npos);
  EXPECT_NE(terminal.err.find("mirvane-cli: 3 files, 3 succeeded, 0 failed"), std::string::npos);
}

// The bar is drawn again at most about ten times a second, and its last state always: a tree
// of thousands of pages does not fill the terminal with a bar for each.
TEST_F(CliProgram, ProgressBarRedrawsAreBounded) {
  constexpr int kPages = 3000;
  for (int i = 0; i < kPages; ++i) tree.Write("p" + std::to_string(i) + ".htm", kPage);
  const auto start = std::chrono::steady_clock::now();
  const ProgramResult run = RunProgram({"encode-folder", tree.root()}, ".", true);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Lines(run.out).size(), static_cast<std::size_t>(kPages));
  std::size_t draws = 0;
  for (std::size_t at = run.err.find("\r["); at != std::string::npos;
       at = run.err.find("\r[", at + 1)) {
    ++draws;
  }
  EXPECT_GE(draws, 1u);
  EXPECT_LE(draws, static_cast<std::size_t>(seconds * 10) + 3) << seconds << " s";
  EXPECT_LT(run.err.size(), 200 * (seconds * 10 + 3)) << seconds << " s";
  EXPECT_NE(run.err.find("] 3000/3000"), std::string::npos);
}
#endif

TEST_F(CliProgram, JsonRowsGiveExactNamesAndIsoTimes) {
  tree.Write("Sub/MixedCase.HTML", kPage);
  const ProgramResult run = RunProgram({"encode-folder", tree.root(), "-r", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<JsonObject> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 2u);
  const JsonObject& row = objects[0];
  EXPECT_EQ(Utf8(row, "name"), "MixedCase.HTML");
  EXPECT_EQ(Utf8(row, "extension"), ".HTML");
  EXPECT_EQ(Utf8(row, "folder"), NormalizeFolderPath(tree / "Sub"));
  EXPECT_EQ(Utf8(row, "folder") + Utf8(row, "name"), Utf8(row, "path"));
  // The window's columns, lower-cased, stay in "columns"; "time" is ISO 8601 with an offset.
  const std::vector<Text> columns = row.Strs("columns");
  ASSERT_EQ(columns.size(), 7u) << run.out;
  EXPECT_EQ(columns[2], "mixedcase.html");
  EXPECT_EQ(columns[3], ".html");
  EXPECT_EQ(columns[4], AsciiLower(NormalizeFolderPath(tree / "Sub")));
  EXPECT_EQ(columns[5], Utf8(row, "date"));
  const Text time = Utf8(row, "time");
  ASSERT_EQ(time.size(), 25u) << time;
  EXPECT_EQ(time[10], 'T');
  EXPECT_TRUE(time[19] == '+' || time[19] == '-') << time;
  EXPECT_EQ(time, cli::IsoTimeText(*LastWriteTime(tree / "Sub/MixedCase.HTML")));
}

// An undeclared page in a legacy charset, under the UTF-8 locale: read in the charset detected
// from its bytes, never UTF-8, and the row says so in both languages.
TEST_F(CliProgram, JsonRowsSayWhichCharsetWasDetected) {
  // "欢迎光临本站。这里有最新的产品信息和技术文章。" in GBK, undeclared.
  tree.Write("gbk.htm",
             "<p>\xbb\xb6\xd3\xad\xb9\xe2\xc1\xd9\xb1\xbe\xd5\xbe\xa1\xa3\xd5\xe2\xc0\xef\xd3\xd0"
             "\xd7\xee\xd0\xc2\xb5\xc4\xb2\xfa\xc6\xb7\xd0\xc5\xcf\xa2\xba\xcd\xbc\xbc\xca\xf5"
             "\xce\xc4\xd5\xc2\xa1\xa3</p>");
  tree.Write("utf8.htm", "<p>\xe4\xb8\xad\xe6\x96\x87</p>");
  const ProgramResult run =
      RunProgram({"encode-folder", tree.root(), "--json", "--codepage", "utf-8"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<JsonObject> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 3u) << run.out;
  for (std::size_t i = 0; i < 2; ++i) {
    const JsonObject& row = objects[i];
    if (Utf8(row, "name") == "gbk.htm") {
      EXPECT_EQ(Utf8(row, "charset"), "GBK");
      EXPECT_EQ(Utf8(row, "remark"), "检测为 GBK");
      EXPECT_EQ(Utf8(row, "charsetNote"), "charset detected as GBK");
    } else {
      EXPECT_EQ(Utf8(row, "charset"), "UTF-8");
      EXPECT_EQ(Utf8(row, "remark"), "");
      EXPECT_FALSE(row.Has("charsetNote"));
    }
  }
  EXPECT_NE(ReadBytes(tree / "gbk.htm").find("<HEAD><meta charset=\"GBK\">"), std::string::npos);
}

#ifndef _WIN32
// Runs a shell command line; its exit status.
int Shell(const Text& command) {
  const int status = std::system(("bash -c '" + command + "'").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the program with standard output a pipe whose reader has gone; its wait status.
int RunWithClosedReader(const std::vector<std::string>& arguments, std::string& err) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  close(ends[0]);
  TempTree scratch;
  const Text errPath = scratch / "err";
  std::vector<std::string> argv = {MIRVANE_CLI_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  err = ReadBytes(errPath);
  return status;
}

TEST_F(CliProgram, StandardInputAsSourceAndOutputsThatFail) {
  const Text cli = MIRVANE_CLI_PATH;
  const Text page = tree.Write("page.htm", kPage);
  const Text expected = tree / "expected.htm";
  LineList a, b;
  ASSERT_TRUE(EncodeHtmlFile(a, b, page, expected));
  // "-" as SOURCE reads standard input, to standard output or to a file, quietly.
  EXPECT_EQ(Shell("cat \"" + page + "\" | \"" + cli + "\" encode - - >\"" + tree / "out.htm" +
                  "\" 2>\"" + tree / "err" + "\""),
            0);
  EXPECT_EQ(ReadBytes(tree / "out.htm"), ReadBytes(expected));
  EXPECT_EQ(ReadBytes(tree / "err"), "");
  EXPECT_EQ(Shell("\"" + cli + "\" encode - \"" + tree / "file.htm" + "\" <\"" + page + "\""), 0);
  EXPECT_EQ(ReadBytes(tree / "file.htm"), ReadBytes(expected));
  EXPECT_EQ(Shell("\"" + cli + "\" decode - - <\"" + page + "\" 2>\"" + tree / "err" + "\""), 1);
  EXPECT_NE(ReadBytes(tree / "err").find("not a protected page"), std::string::npos);

  // A full disk fails loudly; a reader that goes away ends the program quietly, by SIGPIPE
  // as GNU tools end (141 in a shell), unless a file failed.
  for (const Text& arguments : {Text("encode \"" + page + "\" -"), Text("--help"),
                                Text("encode-folder \"" + tree.root() + "\" --dry-run")}) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(Shell("\"" + cli + "\" " + arguments + " >/dev/full 2>\"" + tree / "err" + "\""), 1);
    EXPECT_NE(ReadBytes(tree / "err").find("cannot write to standard output: No space left"),
              std::string::npos)
        << ReadBytes(tree / "err");
  }
  for (int i = 0; i < 20; ++i) tree.Write("many/p" + std::to_string(i) + ".htm", kPage);
  const Text many = tree / "many";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"encode", page, "-"},
        std::vector<std::string>{"encode-folder", many, "--json"}}) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    std::string err;
    const int status = RunWithClosedReader(arguments, err);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    EXPECT_EQ(err, "");
  }
  // Every page of the folder was still encoded.
  EXPECT_EQ(ReadBytes(many + "/p19.htm"), ReadBytes(expected));
  // A failed file is not hidden by the closed reader.
  tree.Write("many/zz.htm", Text("a\0b", 3));
  std::string err;
  const int status = RunWithClosedReader({"encode-folder", many}, err);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(err.find("a file failed"), std::string::npos) << err;
  // A quiet run writes no rows: with its reader gone or its standard output closed, it lost
  // none, and says the failure alone.
  const Text failure = "mirvane-cli: " + many + "/zz.htm: 失败 文件含有空字节 (the file holds a "
                       "NUL byte)\n";
  err.clear();
  const int quiet = RunWithClosedReader({"encode-folder", many, "-q"}, err);
  EXPECT_TRUE(WIFEXITED(quiet) && WEXITSTATUS(quiet) == 1) << quiet;
  EXPECT_EQ(err, failure);
  EXPECT_EQ(Shell("\"" + cli + "\" encode-folder -q \"" + many + "\" >&- 2>\"" + tree / "err" +
                  "\""),
            1);
  EXPECT_EQ(ReadBytes(tree / "err"), failure);
}

// Standard input beyond one read buffer, a named pipe as SOURCE, a closed standard input and
// memory that runs out while the source is read: each says what happened.
TEST_F(CliProgram, StreamsAreReadWholeAndTheirFailuresSayWhy) {
  const Text cli = MIRVANE_CLI_PATH;
  Text big;
  for (int i = 0; big.size() < 300000; ++i) big += "<p>line " + std::to_string(i) + " \xe4\xb8\xad</p>\n";
  const Text page = tree.Write("big.htm", big);
  const ProgramResult fromFile = RunProgram({"encode", page, "-"});
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  EXPECT_EQ(Shell("\"" + cli + "\" encode - - <\"" + page + "\" >\"" + tree / "piped" + "\""), 0);
  EXPECT_EQ(ReadBytes(tree / "piped"), fromFile.out);

  // A named pipe is read as standard input is, to its end.
  const Text fifo = tree / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(Shell("cat \"" + page + "\" >\"" + fifo + "\" & \"" + cli + "\" encode \"" + fifo +
                  "\" \"" + tree / "from-fifo.htm" + "\" 2>\"" + tree / "err" + "\"; s=$?; wait; exit $s"),
            0)
      << ReadBytes(tree / "err");
  EXPECT_EQ(ReadBytes(tree / "from-fifo.htm"), fromFile.out);

  // A closed standard input: the system's reason, not an unknown error.
  EXPECT_EQ(Shell("\"" + cli + "\" decode - \"" + tree / "x" + "\" <&- 2>\"" + tree / "err" + "\""), 1);
  const Text closed = ReadBytes(tree / "err");
  EXPECT_NE(closed.find("Bad file descriptor"), std::string::npos) << closed;
  EXPECT_EQ(closed.find("未知错误"), std::string::npos) << closed;
  EXPECT_FALSE(test::Exists(tree / "x"));

  // A device is no source file, and no missing one either.
  const ProgramResult device = RunProgram({"encode", "/dev/null", tree / "y"});
  EXPECT_EQ(device.status, 2);
  EXPECT_NE(device.err.find("not a file"), std::string::npos) << device.err;
  EXPECT_EQ(device.err.find("does not exist"), std::string::npos) << device.err;

#ifndef __SANITIZE_ADDRESS__
  // 150 MB of standard input under a 250 MB address space: out of memory, said as a file's
  // failure says it, and no abort.
  EXPECT_EQ(Shell("(ulimit -v 250000; head -c 150000000 /dev/zero | tr \"\\0\" a | \"" + cli +
                  "\" encode - \"" + tree / "z" + "\") 2>\"" + tree / "err" + "\""),
            1);
  const Text memory = ReadBytes(tree / "err");
  EXPECT_NE(memory.find("内存不足 (the file could not be encoded: out of memory)"),
            std::string::npos)
      << memory;
  EXPECT_EQ(memory.find("terminate"), std::string::npos) << memory;
  EXPECT_FALSE(test::Exists(tree / "z"));
#endif
}

TEST_F(CliProgram, QuietWritesTheFailuresOnly) {
  for (const char* name : {"a.htm", "sub/b.htm"}) tree.Write(name, kPage);
  for (const char* option : {"-rq", "--quiet"}) {
    const ProgramResult quiet =
        RunProgram({"encode-folder", tree.root(), option, "-r", "--json"}, ".", true);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, "");
  }
  // A failure alone is said, on standard error, with its path and why; the status says it.
  std::filesystem::create_symlink("a.htm", std::filesystem::path(tree / "link.htm"));
  const ProgramResult failed = RunProgram({"decode-folder", tree.root(), "-rq"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "mirvane-cli: " + tree / "link.htm" + ": 失败 符号链接未处理 (" +
                            "a symbolic link; not followed)\n");
  const ProgramResult dryRun = RunProgram({"decode-folder", tree.root(), "-rqn"});
  EXPECT_EQ(dryRun.status, 1);
  EXPECT_EQ(dryRun.out, "");
  EXPECT_NE(dryRun.err.find(tree / "link.htm"), std::string::npos) << dryRun.err;
  std::filesystem::remove(std::filesystem::path(tree / "link.htm"));
  const ProgramResult verbose = RunProgram({"decode-folder", tree.root(), "-r", "--verbose"});
  EXPECT_EQ(verbose.status, 0);
  EXPECT_EQ(verbose.err, "mirvane-cli: 2 files, 2 succeeded, 0 failed\n");
}
#endif

#ifndef _WIN32
TEST_F(CliProgram, AReaderThatGoesAwayDoesNotStopTheJob) {
  for (int i = 0; i < 300; ++i) tree.Write("p" + std::to_string(i) + ".htm", kPage);
  const Text command =
      "'" + Text(MIRVANE_CLI_PATH) + "' encode-folder '" + tree.root() + "' | head -c 1 >/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(ReadBytes(tree / ("p" + std::to_string(i) + ".htm")).rfind("<!--Mirvane", 0), 0u)
        << i;
  }
}
#endif

}  // namespace
}  // namespace mirvane

// ---- refusals that must be heard ----

namespace mirvane {
namespace {

TEST_F(CliProgram, ASecondJobOnALockedFolderIsRefusedAndTouchesNothing) {
  tree.Write("index.htm", kPage);
  const auto before = SnapshotWithTimes(tree.root());
  FolderLock::State state;
  std::error_code error;
  const auto held = FolderLock::Take(tree.root(), state, error);  // as a running job holds it
  ASSERT_TRUE(held);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"encode-folder", tree.root(), "--backup"},
        std::vector<std::string>{"backups", tree.root(), "--restore", "--delete"}}) {
    const ProgramResult run = RunProgram(arguments);
    EXPECT_EQ(run.status, 2) << arguments[0];
    EXPECT_EQ(run.err,
              Shown("mirvane-cli: 该目录正在被另一个操作处理,请稍后再试! (another operation is "
                    "working on this folder; try again later)\n"));
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(SnapshotWithTimes(tree.root()), before);
  held->Release();
  EXPECT_EQ(RunProgram({"encode-folder", tree.root()}).status, 0);
}

#ifndef _WIN32
// Rows, or a page sent to standard output, that a full device does not take fail the run.
TEST_F(CliProgram, RowsThatCannotBeWrittenFailTheRun) {
  const Text page = tree.Write("index.htm", kPage);
  for (std::vector<std::string> argv :
       {std::vector<std::string>{MIRVANE_CLI_PATH, "encode-folder", tree.root(), "--json"},
        std::vector<std::string>{MIRVANE_CLI_PATH, "encode", page, "-"}}) {
    SCOPED_TRACE(argv[1]);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    TempTree scratch;
    const Text errPath = scratch / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0600);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(ReadBytes(errPath).find("cannot write to standard output"), std::string::npos)
        << ReadBytes(errPath);
  }
}
#endif

#ifndef _WIN32
// A file size limit (ulimit -f) makes the write of a large page fail like a full disk: the
// row tells why, the page and the folder stay as they were, and the job goes on.
TEST_F(CliProgram, AFileSizeLimitFailsTheLargePageOnly) {
  const Text large = Text(60000, '<') + "\r\n";  // each "<" is written as "%3C"
  tree.Write("large.htm", large);
  tree.Write("small.htm", kPage);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limited = before;
  limited.rlim_cur = 100000;  // the protected page of large.htm is about three times larger
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const ProgramResult run = RunProgram({"encode-folder", tree.root(), "--json"});
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  EXPECT_EQ(run.status, 1) << run.err;
  std::map<Text, Text> reasons;
  for (const JsonObject& o : JsonLines(run.out)) {
    if (Utf8(o, "type") == "file") reasons[Utf8(o, "path")] = Utf8(o, "remark");
  }
  EXPECT_EQ(reasons,
            (std::map<Text, Text>{{tree / "large.htm", "文件太大"}, {tree / "small.htm", ""}}));
  EXPECT_TRUE(ReadBytes(tree / "large.htm") == large);
  EXPECT_EQ(Snapshot(tree.root()).size(), 2u);  // no temporary file is left
}
#endif

TEST_F(CliProgram, FailedRowsTellWhyInBothLanguagesWithTheExactPath) {
  tree.Write("Sub/Plain.HTM", kPage);
  tree.Write("Sub/link.htm.Bak", "x");
  // A link to a file, which Wine cannot show as a link: there it may be left out.
  const bool link = test::MakeSymbolicLink(tree / "Sub/Plain.HTM", tree / "Sub/Link.htm");
#ifndef _WIN32
  ASSERT_TRUE(link);
#endif
  const ProgramResult run = RunProgram({"decode-folder", tree.root(), "--recursive", "--json"});
  EXPECT_EQ(run.status, 1);
  std::map<Text, std::pair<Text, Text>> seen;  // exact path: remark, reason
  for (const JsonObject& o : JsonLines(run.out)) {
    if (Utf8(o, "type") == "file") seen[Utf8(o, "path")] = {Utf8(o, "remark"), Utf8(o, "reason")};
  }
  std::map<Text, std::pair<Text, Text>> expected = {
      {tree / "Sub/Plain.HTM", {"不是加密网页", "not a protected page"}}};
  if (link) expected[tree / "Sub/Link.htm"] = {"符号链接未处理", "a symbolic link; not followed"};
  EXPECT_EQ(seen, expected);
  const ProgramResult lines = RunProgram({"decode-folder", tree.root(), "--recursive"});
  EXPECT_NE(lines.out.find(Shown("\t不是加密网页\n")), std::string::npos) << lines.out;
}

// A running job holds its folder (and each folder its walk is in): a second job on a folder
// inside it or at it is refused; one on a folder around it does its own pages and gives the
// held folder a failed row; jobs side by side both run.
TEST_F(CliProgram, JobsOnTreesInsideOrAroundARunningJobAreRefused) {
  tree.Write("t/sub/index.htm", kPage);
  tree.Write("t/index.htm", kPage);
  tree.Write("side/index.htm", kPage);
  struct Case {
    const char* held;
    const char* run;
    int status;
  };
  const std::vector<Case> cases = {
      {"t", "t/sub", 2},    {"t/sub", "t", 1},    {"t", "t", 2},
      {"t/sub", "side", 0}, {"side", "t/sub", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.held) + " held, " + c.run + " run");
    const auto before = SnapshotWithTimes(tree / c.run);
    const auto heldBefore = SnapshotWithTimes(tree / c.held);
    FolderLock::State state;
    std::error_code error;
    const auto held = FolderLock::Take(tree / c.held, state, error);  // as a running job holds it
    ASSERT_TRUE(held);
    const ProgramResult run = RunProgram({"encode-folder", tree / c.run, "--recursive"});
    held->Release();
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 2) {
      EXPECT_NE(run.err.find(Shown("该目录正在被另一个操作处理,请稍后再试!")), std::string::npos);
      EXPECT_EQ(SnapshotWithTimes(tree / c.run), before);
    }
  }
}

#ifndef _WIN32
// With hardly a descriptor to spare (ulimit -n 4), the run says what is missing and fails,
// rather than finding no page.
TEST_F(CliProgram, AnOpenFileLimitIsNamedAndFailsTheRun) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer's runtime needs descriptors of its own";
#endif
  tree.Write("index.htm", kPage);
  const auto before = SnapshotWithTimes(tree.root());
  TempTree scratch;
  // Only the three standard descriptors are open in the program, whatever the test runner
  // left open in this process.
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open((scratch / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open((scratch / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(100);
    close_range(3, ~0U, 0);
    const rlimit limit{4, 4};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(101);
    execl(MIRVANE_CLI_PATH, MIRVANE_CLI_PATH, "encode-folder", tree.root().c_str(),
          static_cast<char*>(nullptr));
    _exit(102);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const Text said = ReadBytes(scratch / "out") + ReadBytes(scratch / "err");
  // At the start (the English reason), or in the failed row of the folder.
  EXPECT_TRUE(said.find("Too many open files") != std::string::npos ||
              said.find(Shown("打开的文件过多")) != std::string::npos)
      << said;
  EXPECT_EQ(said.find("no *.htm"), std::string::npos) << said;
  EXPECT_EQ(SnapshotWithTimes(tree.root()), before);
}
#endif

}  // namespace
}  // namespace mirvane
