// What only Windows has, through mirvane-cli.exe: reparse points, the read-only attribute,
// drive-letter paths with a typed "/", names of code page 936 whose second byte is "\", and
// arguments that the code page cannot hold.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "batch/PageFiles.h"
#include "codec/CodePage.h"
#include "codec/ProtectedPage.h"
#include "tests/cli/JsonObject.h"
#include "tests/cli/ProgramRunner.h"
#include "tests/support/Files.h"

namespace mirvane {
namespace {

using test::FsPath;
using test::JsonObject;
using test::ProgramResult;
using test::ReadBytes;
using test::RunProgram;
using test::TempTree;
namespace fs = std::filesystem;

const Text kDone = "完成";
const Text kFailed = "失败";
const Text kPage = "<html>\r\n<body><p>" + Text(200, 'x') + "</p></body>\r\n</html>\r\n";

// The file objects of a --json run, by exact path.
std::map<Text, JsonObject> JsonRows(const std::string& out) {
  std::map<Text, JsonObject> rows;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const auto o = JsonObject::Parse(line);
    EXPECT_TRUE(o.has_value()) << line;
    if (o && o->Str("type") == "file") rows[o->Name("path")] = *o;
  }
  return rows;
}

// Every entry below root with its bytes (or a mark) and attributes, links not followed.
std::map<Text, Text> Snapshot(const Text& root) {
  std::map<Text, Text> entries;
  for (const auto& entry : fs::recursive_directory_iterator(FsPath(root))) {
    const Text path = test::BytesOf(entry.path());
    const DWORD attributes = ::GetFileAttributesW(entry.path().c_str());
    Text content = entry.is_symlink()     ? "<link>"
                   : entry.is_directory() ? "<folder>"
                                          : ReadBytes(path);
    entries[path] = content + "@" + std::to_string(attributes);
  }
  return entries;
}

// The encoded page, as the library writes it.
Text Encoded(const Text& bytes) {
  TempTree scratch;
  const Text path = scratch.Write("page.htm", bytes);
  LineList a, b;
  EXPECT_TRUE(EncodeHtmlFile(a, b, path, path));
  return ReadBytes(path);
}

TEST(WindowsCommandLine, LinksAreNeitherFollowedNorTouched) {
  TempTree tree, outside;
  outside.Write("far.htm", kPage);
  outside.Write("inner/deep.htm", kPage);
  tree.Write("plain.htm", kPage);
  // Wine shows a link to a file as the file: there it is left out.
  const bool fileLink = test::MakeSymbolicLink(outside / "far.htm", tree / "file-link.htm");
  ASSERT_TRUE(test::MakeSymbolicLink(outside / "inner", tree / "folder-link.htm", true));
  ASSERT_TRUE(test::MakeSymbolicLink(outside / "inner", tree / "folder-link", true));
  const auto outsideBefore = Snapshot(outside.root());

  const ProgramResult run =
      RunProgram({"encode-folder", tree.root(), "--recursive", "--backup", "--json"});
  EXPECT_EQ(run.status, 1) << run.err;
  const auto rows = JsonRows(run.out);
  ASSERT_EQ(rows.size(), fileLink ? 3u : 2u) << run.out;
  EXPECT_EQ(rows.at(tree / "plain.htm").Str("status"), kDone);
  for (const char* link : {"file-link.htm", "folder-link.htm"}) {
    if (!rows.count(tree / link)) continue;
    const JsonObject& row = rows.at(tree / link);
    EXPECT_EQ(row.Str("status"), kFailed) << link;
    EXPECT_EQ(row.Str("remark"), "符号链接未处理") << link;
    EXPECT_EQ(row.Str("reason"), "a symbolic link; not followed") << link;
  }
  // The targets, and what lies below a folder link, are as they were; no backup of a link.
  EXPECT_EQ(Snapshot(outside.root()), outsideBefore);
  EXPECT_FALSE(test::Exists(tree / "file-link.htm.Bak"));
  EXPECT_EQ(ReadBytes(tree / "plain.htm"), Encoded(kPage));
}

TEST(WindowsCommandLine, AReadOnlyPageFailsWithItsReasonAndStaysAsItWas) {
  TempTree tree;
  tree.Write("locked.htm", kPage);
  tree.Write("open.htm", kPage);
  const std::wstring locked = FsPath(tree / "locked.htm").native();
  ASSERT_TRUE(::SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
  const auto before = Snapshot(tree.root());

  const ProgramResult run = RunProgram({"encode-folder", tree.root(), "--json"});
  EXPECT_EQ(run.status, 1) << run.err;
  const auto rows = JsonRows(run.out);
  ASSERT_EQ(rows.size(), 2u) << run.out;
  const JsonObject& row = rows.at(tree / "locked.htm");
  EXPECT_EQ(row.Str("status"), kFailed);
  EXPECT_NE(row.Str("remark"), "");
  EXPECT_NE(row.Str("reason"), "");
  EXPECT_EQ(rows.at(tree / "open.htm").Str("status"), kDone);
  EXPECT_EQ(ReadBytes(tree / "locked.htm"), kPage);
  EXPECT_EQ(Snapshot(tree.root()).at(tree / "locked.htm"), before.at(tree / "locked.htm"));
  // The single-file transform fails on it too, and leaves it so.
  const ProgramResult single = RunProgram({"encode", tree / "open.htm", tree / "locked.htm"});
  EXPECT_EQ(single.status, 1);
  EXPECT_EQ(ReadBytes(tree / "locked.htm"), kPage);
  ::SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsCommandLine, DrivePathsWithATypedSlash) {
  TempTree tree;
  tree.Write("a.htm", kPage);
  tree.Write("sub/b.htm", kPage);
  const Text root = tree.root();  // "C:\...\mirvane-batch-xxxxxx\"
  ASSERT_EQ(root.substr(1, 2), ":\\") << root;
  // The first "/" of a typed folder is taken for "\": the rows show the path with "\" only.
  Text typed = root.substr(0, root.size() - 1);
  typed[2] = '/';
  const ProgramResult run = RunProgram({"encode-folder", typed, "--recursive", "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  const auto rows = JsonRows(run.out);
  ASSERT_EQ(rows.size(), 2u) << run.out;
  // "folder" is exact; the window's lower-cased column is in "columns".
  EXPECT_EQ(rows.at(tree / "a.htm").Name("folder"), root);
  EXPECT_EQ(rows.at(tree / "a.htm").Names("columns").at(4), AsciiLower(root));
  EXPECT_EQ(rows.at(tree / "sub/b.htm").Name("folder"), tree / "sub/");
  EXPECT_EQ(rows.at(tree / "sub/b.htm").Names("columns").at(4), AsciiLower(tree / "sub/"));
  EXPECT_EQ(ReadBytes(tree / "sub/b.htm"), Encoded(kPage));

  // Under Wine the same folder is also reachable from the root of drive Z:, by its POSIX
  // path: a file given so is found.
  const std::optional<Text> posix = test::WinePosixPath(tree / "a.htm");
  if (!posix) return;
  const Text onZ = "Z:" + test::NativePath(*posix);
  const ProgramResult decode = RunProgram({"decode", onZ, "-"});
  EXPECT_EQ(decode.status, 0) << onZ << decode.err;
  EXPECT_EQ(decode.out, kPage);
}

TEST(WindowsCommandLine, DoubleByteNamesWithABackslashTrailByteKeepTheirBytes) {
  if (ActiveCodePage() != CodePage::Cp936) GTEST_SKIP() << "a code page 936 name";
  TempTree tree;
  const Text name = "\x95\x5c.htm";  // one character, whose second byte is "\"
  tree.Write(name, kPage);
  tree.Write("\xd6\xd0\x95\x5c/\x95\x5c\x95\x5c.html", kPage);  // in a folder of such a name
  const ProgramResult run = RunProgram({"encode-folder", tree.root(), "--recursive", "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  const auto rows = JsonRows(run.out);
  ASSERT_EQ(rows.size(), 2u) << run.out;
  const JsonObject& row = rows.at(tree.root() + name);
  EXPECT_EQ(row.Str("status"), kDone);
  EXPECT_EQ(row.Name("name"), name);
  EXPECT_EQ(row.Str("extension"), ".htm");
  EXPECT_EQ(row.Name("folder"), tree.root());
  EXPECT_EQ(row.Names("columns").at(4), AsciiLower(tree.root()));
  const Text deep = tree.root() + "\xd6\xd0\x95\x5c\\\x95\x5c\x95\x5c.html";
  EXPECT_EQ(rows.at(deep).Name("folder"), tree.root() + "\xd6\xd0\x95\x5c\\");
  EXPECT_EQ(ReadBytes(tree.root() + name), Encoded(kPage));
  EXPECT_EQ(ReadBytes(deep), Encoded(kPage));
  // The single-file transform finds it by the same bytes.
  const ProgramResult back = RunProgram({"decode", tree.root() + name, "-"});
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.out, kPage);
}

// Names of the code page in --json are UTF-8 text, whatever the code page; the text rows show
// a path as it is, with single backslashes.
TEST(WindowsCommandLine, JsonCarriesCodePageNamesAsTextAndRowsShowPathsAsTheyAre) {
  if (ActiveCodePage() != CodePage::Cp936) GTEST_SKIP() << "a code page 936 name";
  TempTree tree;
  const Text folder = "\xb2\xfa\xc6\xb7";        // 产品
  const Text name = "\xc1\xd0\xb1\xed.html";     // 列表.html
  tree.Write(folder + "/" + name, kPage);
  const ProgramResult run = RunProgram({"encode-folder", tree.root(), "-r", "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  const Text path = tree.root() + folder + "\\" + name;
  const auto rows = JsonRows(run.out);
  ASSERT_EQ(rows.count(path), 1u) << run.out;
  const JsonObject& row = rows.at(path);
  EXPECT_EQ(row.Str("name"), "\xe5\x88\x97\xe8\xa1\xa8.html") << run.out;  // UTF-8
  EXPECT_EQ(row.Str("folder").substr(row.Str("folder").size() - 7), "\xe4\xba\xa7\xe5\x93\x81\\");
  EXPECT_EQ(run.out.find("\\udc"), std::string::npos) << run.out;
  // A dry run's objects as well.
  const ProgramResult dry = RunProgram({"decode-folder", tree.root(), "-r", "-n", "--json"});
  EXPECT_NE(dry.out.find("\xe5\x88\x97\xe8\xa1\xa8.html"), std::string::npos) << dry.out;
  // Text rows: the folder as it is, once.
  const ProgramResult text = RunProgram({"decode-folder", tree.root(), "-r"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("\t" + AsciiLower(tree.root() + folder + "\\") + "\t"), std::string::npos)
      << text.out;
  EXPECT_EQ(text.out.find("\\\\"), std::string::npos) << text.out;
}

TEST(WindowsCommandLine, AnArgumentTheCodePageCannotHoldIsRefused) {
  TempTree tree;
  tree.Write("page.htm", kPage);
  const auto before = Snapshot(tree.root());
  const std::wstring root = FsPath(tree.root()).native();
  // U+0E01 (Thai) has no bytes in code page 936 nor 1252; a best fit would name another file.
  const std::vector<std::vector<std::wstring>> cases = {
      {L"encode-folder", root + L"\x0E01"},
      {L"encode", root + L"page.htm", root + L"\x0E01.htm"},
      {L"decode", root + L"page\x0E01.htm", root + L"out.htm"},
  };
  for (const auto& arguments : cases) {
    const ProgramResult run = test::RunProgramWide(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot hold"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(Snapshot(tree.root()), before);
}

}  // namespace
}  // namespace mirvane
