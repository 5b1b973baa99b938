// The command line on Windows against trees that only Windows makes hard: paths far past
// MAX_PATH, output trees with subfolders, double-byte names whose second byte is "\".
// Runs in the process (RunCommandLine), its rows read back from scratch files.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliRun.h"
#include "codec/CodePage.h"
#include "tests/support/Files.h"

namespace mirvane::cli {
namespace {

constexpr char kPage[] = "<html><body><p>hello</p></body></html>\n";


std::string ReadAll(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    text.append(buffer, got);
  }
  return text;
}

// A scratch folder of ASCII names, made and read with long wide paths ("\\?\C:\...").
class WindowsCli : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"mirvane-cli-" +
                          std::to_wstring(::GetCurrentProcessId()) + L"-" +
                          std::to_wstring(::GetTickCount64());
    root_.assign(folder.begin(), folder.end());  // ASCII
    wide_ = L"\\\\?\\" + folder;
    ASSERT_TRUE(::CreateDirectoryW(wide_.c_str(), nullptr));
  }
  void TearDown() override { test::RemoveTree(wide_); }

  std::wstring W(const std::wstring& relative) const { return wide_ + L"\\" + relative; }
  Text P(const Text& relative) const { return root_ + "\\" + relative; }
  void Folder(const std::wstring& relative) const {
    ASSERT_TRUE(::CreateDirectoryW(W(relative).c_str(), nullptr));
  }
  void Put(const std::wstring& relative, const std::string& bytes) const {
    const HANDLE file = ::CreateFileW(W(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
  }
  bool Exists(const std::wstring& relative) const {
    return ::GetFileAttributesW(W(relative).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  // Runs mirvane-cli with the arguments in the code page given; rows in out_, texts in err_.
  int Run(const std::vector<std::string>& arguments, CodePage page) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Console console;
    console.out = out;
    console.err = err;
    console.page = page;
    const int status = RunCommandLine(arguments, page, console);
    out_ = ReadAll(out);
    err_ = ReadAll(err);
    std::fclose(out);
    std::fclose(err);
    return status;
  }

  std::wstring wide_;
  Text root_;
  std::string out_;
  std::string err_;
};

// Below 32 open levels the walk closes the folders above it and opens them again on its way
// back: past MAX_PATH, every page is treated and the walk goes on where it left off.
TEST_F(WindowsCli, ATreeFarPastMaxPathIsWalkedDownAndBackUp) {
  std::wstring deep = L"site";
  Folder(deep);
  for (int i = 0; i < 40; ++i) {
    deep += L"\\folder-with-a-rather-long-name-" + std::to_wstring(i);
    Folder(deep);
  }
  ASSERT_GT(deep.size(), 4u * MAX_PATH);
  Put(deep + L"\\deep.htm", kPage);
  Put(L"site\\folder-with-a-rather-long-name-0\\z.htm", kPage);  // met after the way back
  Put(L"site\\z.htm", kPage);
  const int status =
      Run({"encode-folder", P("site"), "--recursive", "--backup", "--json"}, ActiveCodePage());
  EXPECT_EQ(status, kAllSucceeded) << out_ << err_;
  EXPECT_NE(out_.find("\"succeeded\":3,\"failed\":0"), std::string::npos) << out_;
  EXPECT_TRUE(Exists(deep + L"\\deep.htm.Bak"));
  EXPECT_TRUE(Exists(L"site\\folder-with-a-rather-long-name-0\\z.htm.Bak"));
  EXPECT_TRUE(Exists(L"site\\z.htm.Bak"));
}

// Every place that names where a file of an output tree goes uses the system's separator:
// a page's row, a copied file's failed row, and the dry run.
TEST_F(WindowsCli, OutputPathsInRowsUseTheSystemSeparator) {
  Folder(L"site");
  Folder(L"site\\sub");
  Folder(L"site\\sub\\deeper");
  Put(L"site\\a.htm", kPage);
  Put(L"site\\sub\\b.htm", kPage);
  Put(L"site\\sub\\deeper\\c.htm", kPage);
  Put(L"site\\sub\\img.png", "png");
  // A folder where the copy of img.png would go: that copy fails and gets a row.
  Folder(L"out");
  Folder(L"out\\sub");
  Folder(L"out\\sub\\img.png");
  const Text out = P("out");
  // A path as JSON writes it: each "\\" as "\\\\" (a tab-separated line shows it as it is).
  const auto escaped = [](const Text& path) {
    Text shown;
    for (const char c : path) shown += c == '\\' ? Text("\\\\") : Text(1, c);
    return shown;
  };
  const auto json = [&](const Text& path) { return "\"output\":\"" + escaped(path) + "\""; };
  EXPECT_EQ(
      Run({"encode-folder", P("site"), "--recursive", "--output", out, "--json"}, ActiveCodePage()),
      kSomeFailed)
      << err_;
  for (const Text relative : {"a.htm", "sub\\b.htm", "sub\\deeper\\c.htm", "sub\\img.png"}) {
    EXPECT_NE(out_.find(json(out + "\\" + relative)), std::string::npos) << relative << "\n"
                                                                         << out_;
  }
  EXPECT_EQ(Run({"encode-folder", P("site"), "--recursive", "--output", out, "--dry-run"},
                ActiveCodePage()),
            kAllSucceeded);
  EXPECT_NE(out_.find("\t" + out + "\\sub\\deeper\\c.htm\n"), std::string::npos)
      << out_;
}

// In code page 936 the second byte of a double-byte character may be the byte of "\": the
// rows keep such a character whole in the name and folder columns, and the tree is walked,
// written into and excluded by it like any other name.
TEST_F(WindowsCli, DoubleByteNamesWithABackslashTrailByteInRowsAndOutputTrees) {
  const Text biao = "\x95\x5C";  // one character of code page 936
  const WideText units = ToWide(biao, CodePage::Cp936);
  ASSERT_EQ(units.size(), 1u);
  const std::wstring c(1, static_cast<wchar_t>(units[0]));
  Folder(L"site");
  Folder(L"site\\" + c);
  Folder(L"site\\" + c + L"\\skip");
  Put(L"site\\" + c + L".htm", kPage);
  Put(L"site\\" + c + L"\\" + c + L".htm", kPage);
  Put(L"site\\" + c + L"\\skip\\x.htm", kPage);
  const Text site = P("site");
  const int status = Run(
      {"encode-folder", site, "--recursive", "--output", P("out"), "--exclude", biao + "/skip/"},
      CodePage::Cp936);
  EXPECT_EQ(status, kAllSucceeded) << out_ << err_;
  EXPECT_TRUE(Exists(L"out\\" + c + L".htm"));
  EXPECT_TRUE(Exists(L"out\\" + c + L"\\" + c + L".htm"));
  // The excluded folder is copied as it is.
  EXPECT_TRUE(Exists(L"out\\" + c + L"\\skip\\x.htm"));
  Text shownSite;  // as the rows show a folder: lower-cased, as it is
  for (const char ch : site) shownSite += Text(1, (ch >= 'A' && ch <= 'Z') ? ch + 32 : ch);
  // Name, extension and folder columns: the character stays two bytes.
  EXPECT_NE(out_.find("\t" + biao + ".htm\t.htm\t" + shownSite + "\\\t"), std::string::npos)
      << out_;
  EXPECT_NE(out_.find("\t" + biao + ".htm\t.htm\t" + shownSite + "\\" + biao + "\\\t"),
            std::string::npos)
      << out_;
}

// On Windows "\\" separates folders in a typed path, and so it does in an exclusion (typed or
// read from a file): a pattern written with it leaves alone what the same pattern with "/"
// does, where it would otherwise match nothing and leave every page to be rewritten.
TEST_F(WindowsCli, ExclusionsTypedWithBackslashesSeparateFolders) {
  Folder(L"site");
  Folder(L"site\\drafts");
  Folder(L"site\\drafts\\old");
  Put(L"site\\a.htm", kPage);
  Put(L"site\\drafts\\b.htm", kPage);
  Put(L"site\\drafts\\old\\c.htm", kPage);
  Put(L"excludes.txt", "drafts\\old\\\r\n");
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> treated;  // the pages of the dry run, below site
  } cases[] = {
      {{"--exclude", "drafts\\"}, {"a.htm"}},
      {{"--exclude", "drafts/"}, {"a.htm"}},
      {{"--exclude", "drafts\\old\\"}, {"a.htm", "drafts\\b.htm"}},
      {{"--exclude", "drafts\\*.htm"}, {"a.htm", "drafts\\old\\c.htm"}},
      {{"--exclude", "**\\c.htm"}, {"a.htm", "drafts\\b.htm"}},
      {{"--exclude-from", P("excludes.txt")}, {"a.htm", "drafts\\b.htm"}},
  };
  for (const auto& test : cases) {
    std::vector<std::string> arguments = {"encode-folder", P("site"), "--recursive", "--dry-run"};
    arguments.insert(arguments.end(), test.options.begin(), test.options.end());
    ASSERT_EQ(Run(arguments, ActiveCodePage()), kAllSucceeded) << err_;
    std::string expected;
    int number = 0;
    for (const std::string& page : test.treated) {
      expected += std::to_string(++number) + "\t" + P("site\\" + page) + "\n";
    }
    EXPECT_EQ(out_, expected) << test.options.back();
  }
}

}  // namespace
}  // namespace mirvane::cli
