#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <map>
#include <stdexcept>

#include "batch/BackupRule.h"
#include "batch/Jobs.h"
#include "batch/PageFiles.h"
#include "batch/Walk.h"
#include "codec/CharsetDetect.h"
#include "codec/ProtectedPage.h"
#include "tests/support/Files.h"
#include "tests/support/RecordingSink.h"
#include "tests/support/ScopedCodePage.h"

namespace mirvane {
namespace {

using test::Event;
using test::Exists;
using test::ReadBytes;
using test::RecordingSink;
using test::TempTree;

const Text kDone = "完成";
const Text kFailed = "失败";

using Transform = bool (*)(LineList&, LineList&, const Text&, const Text&);

// What a transform makes of these bytes, and whether it succeeds, on a scratch file.
std::pair<Text, bool> Transformed(Transform transform, const Text& bytes) {
  TempTree scratch;
  const Text path = scratch.Write("page.htm", bytes);
  LineList a, b;
  const bool ok = transform(a, b, path, path);
  return {ReadBytes(path), ok};
}

const Text kGbkPage = "<html><body>\xd6\xd0\xce\xc4 page\r\n</body></html>\r\n";  // "中文"
const Text kUtf8Page = "<html>\n<p>\xe4\xb8\xad\xe6\x96\x87</p>\n</html>\n";

void RunEncode(const Text& folder, bool makeBackups, bool includeSubfolders, RecordingSink& sink) {
  LineList source, page;
  EncodeFolderFiles(FolderJobOptions{folder, makeBackups, includeSubfolders}, source, page, sink);
}

// A small site with pages, other files, a backup and a subfolder.
class JobTree : public ::testing::Test {
 protected:
  void SetUp() override {
    originals = {{"index.htm", kGbkPage},
                 {"About.HTML", kUtf8Page},
                 {".hidden.htm", "hidden"},
                 {"sub/page.Htm", kUtf8Page},
                 {"site.htm/inner.html", kGbkPage}};
    others = {{"style.css", "body{}"}, {"old.htm.Bak", "earlier"}, {"sub/note.txt", "n"}};
    for (const auto& [name, bytes] : originals) tree.Write(name, bytes);
    for (const auto& [name, bytes] : others) tree.Write(name, bytes);
  }
  void ExpectOthersUntouched() {
    for (const auto& [name, bytes] : others) EXPECT_EQ(ReadBytes(tree / name), bytes) << name;
    EXPECT_FALSE(Exists(tree / "old.htm.Bak.Bak"));
    EXPECT_FALSE(Exists(tree / "style.css.Bak"));
  }
  TempTree tree;
  std::map<Text, Text> originals, others;
};

TEST_F(JobTree, EncodeWithBackupsRewritesTheWholeTreeAndReportsEachPage) {
  RecordingSink sink;
  RunEncode(tree.root(), true, true, sink);
  for (const auto& [name, bytes] : originals) {
    EXPECT_EQ(ReadBytes(tree / name), Transformed(EncodeHtmlFile, bytes).first) << name;
    EXPECT_EQ(ReadBytes(tree / name + ".Bak"), bytes) << name;
    const ResultRow row = sink.RowFor(tree / name);
    EXPECT_EQ(row.status, kDone) << name;
    // The undeclared GBK pages say which charset their bytes were read in.
    EXPECT_EQ(row.remark, bytes == kGbkPage ? "检测为 GBK" : "") << name;
    EXPECT_NE(row.date, "");
  }
  ExpectOthersUntouched();
  const auto events = sink.events();
  ASSERT_EQ(events.size(), 3 * originals.size());
  for (std::size_t i = 0; i < events.size(); i += 3) {
    EXPECT_EQ(events[i].kind, Event::Folder);
    EXPECT_EQ(events[i + 1].kind, Event::Step);
    EXPECT_EQ(events[i + 2].kind, Event::Row);
    // The current folder is the path's own folder part, not lower-cased.
    EXPECT_EQ(AsciiLower(events[i].folder), events[i + 2].row.folder);
    EXPECT_TRUE(events[i].folder.starts_with(tree.root()));
  }
}

TEST_F(JobTree, WithoutSubfoldersOrBackupsOnlyTheFolderIsRewritten) {
  RecordingSink sink;
  RunEncode(tree.root(), false, false, sink);
  for (const auto& [name, bytes] : originals) {
    const bool top = name.find('/') == Text::npos;
    EXPECT_EQ(ReadBytes(tree / name), top ? Transformed(EncodeHtmlFile, bytes).first : bytes);
    EXPECT_FALSE(Exists(tree / name + ".Bak")) << name;
  }
  EXPECT_EQ(sink.rows().size(), 3u);
  ExpectOthersUntouched();
}

TEST_F(JobTree, EncodingTwiceKeepsTheBackupsOfThePagesFromBefore) {
  RecordingSink first, second;
  RunEncode(tree.root(), true, true, first);
  RunEncode(tree.root(), true, true, second);
  for (const auto& [name, bytes] : originals) {
    const Text once = Transformed(EncodeHtmlFile, bytes).first;
    // The page is protected again, but its backup still holds the page from before.
    EXPECT_EQ(ReadBytes(tree / name + ".Bak"), bytes) << name;
    EXPECT_EQ(ReadBytes(tree / name), Transformed(EncodeHtmlFile, once).first) << name;
    // Its row says both: protected a second time, and the backup kept.
    const ResultRow row = second.RowFor(tree / name);
    EXPECT_EQ(row.status, kDone) << name;
    EXPECT_EQ(row.remark, Text(kAlreadyProtectedRemark) + "," + kBackupKeptRemark) << name;
    EXPECT_EQ(row.reason, Text(kAlreadyProtectedReason) + "; " + kBackupKeptReason) << name;
    EXPECT_TRUE(row.alreadyProtected) << name;
    // The first run had no backup to keep (its remark may name a detected charset).
    EXPECT_EQ(first.RowFor(tree / name).remark.find(kBackupKeptRemark), Text::npos) << name;
    EXPECT_FALSE(first.RowFor(tree / name).alreadyProtected) << name;
  }
}

TEST_F(JobTree, AProtectedPageWithoutABackupGetsOneAndAPlainPageDecodedKeepsItsBackup) {
  RecordingSink encode, again, decode;
  RunEncode(tree.root(), false, true, encode);
  RunEncode(tree.root(), true, true, again);
  // No backup was there to keep: the protected page is the page from before this run.
  const Text once = Transformed(EncodeHtmlFile, kGbkPage).first;
  EXPECT_EQ(ReadBytes(tree / "index.htm.Bak"), once);
  EXPECT_EQ(again.RowFor(tree / "index.htm").remark, kAlreadyProtectedRemark);
  EXPECT_EQ(again.RowFor(tree / "index.htm").reason, kAlreadyProtectedReason);
  // Decoding a plain page with backups fails as before and leaves the backup of it alone.
  tree.Write("plain.htm", kUtf8Page);
  tree.Write("plain.htm.Bak", "the page from before");
  LineList source, output;
  DecodeFolderFiles(FolderJobOptions{tree.root(), true, true}, source, output, decode);
  EXPECT_EQ(decode.RowFor(tree / "plain.htm").status, kFailed);
  EXPECT_EQ(ReadBytes(tree / "plain.htm.Bak"), "the page from before");
  EXPECT_EQ(ReadBytes(tree / "plain.htm"), kUtf8Page);
}

TEST_F(JobTree, DecodeRewritesEveryPageAndKeepsWhatWasThere) {
  RecordingSink encode, decode;
  RunEncode(tree.root(), false, true, encode);
  tree.Write("plain.htm", kUtf8Page);  // no protected page
  LineList source, output;
  DecodeFolderFiles(FolderJobOptions{tree.root(), true, true}, source, output, decode);
  originals["plain.htm"] = kUtf8Page;
  for (const auto& [name, bytes] : originals) {
    const Text before = name == "plain.htm" ? bytes : Transformed(EncodeHtmlFile, bytes).first;
    const auto [after, ok] = Transformed(DecodeHtmlFile, before);
    // A page that the decoder refuses is left as it was, and gets no backup.
    EXPECT_EQ(Exists(tree / name + ".Bak"), ok) << name;
    if (ok) {
      EXPECT_EQ(ReadBytes(tree / name + ".Bak"), before) << name;
    }
    EXPECT_EQ(ReadBytes(tree / name), after) << name;
    EXPECT_EQ(decode.RowFor(tree / name).status, ok ? kDone : kFailed) << name;
  }
}

Text Encoded(const Text& bytes) { return Transformed(EncodeHtmlFile, bytes).first; }

// A protected page whose payload cannot be decoded: its head names a charset that the text
// cannot be written back in.
Text Undecodable() {
  Text page = Encoded(kGbkPage);
  const std::size_t at = page.find("charset=\"GBK\"");
  if (at == Text::npos) throw std::runtime_error("no charset on line 8");
  return page.replace(at, 13, "charset=\"x-user-defined\"");
}

TEST(BackupRule, APageHoldsMoreLayersOnlyWhenItIsWrappedMoreTimes) {
  const Text plain = kGbkPage, once = Encoded(plain), twice = Encoded(once),
             thrice = Encoded(twice), other = Encoded(kUtf8Page), stuck = Undecodable(),
             overStuck = Encoded(stuck);
  ASSERT_TRUE(IsProtectedPage(stuck));
  struct Case {
    const Text& page;
    const Text& backup;
    bool more;
  } cases[] = {
      {plain, plain, false},    {plain, once, false},     {once, plain, true},
      {once, other, false},     {once, once, false},      {twice, plain, true},
      {twice, once, true},      {once, twice, false},     {thrice, twice, true},
      {twice, other, true},     {twice, thrice, false},   {stuck, plain, true},
      {stuck, once, false},     {twice, stuck, true},     {once, stuck, false},
      {overStuck, stuck, true}, {stuck, overStuck, false}, {once, Text("not a page"), true},
  };
  int i = 0;
  for (const Case& c : cases) EXPECT_EQ(HoldsMoreLayers(c.page, c.backup), c.more) << i++;
}

// A backup is never replaced by a page with more protection layers than it holds, whichever
// job rewrites the page: encoding twice, or decoding after that, keeps the page from before.
TEST(RewriteJobs, ABackupIsReplacedOnlyByAPageNoFurtherFromTheOriginal) {
  const Text plain = kGbkPage, once = Encoded(plain), twice = Encoded(once),
             other = Encoded(kUtf8Page);
  struct Case {
    bool encode;
    const Text& page;
    const Text& backup;
    bool kept;
  } cases[] = {
      {true, once, plain, true},     // encoded twice
      {false, twice, plain, true},   // and decoded once after
      {false, once, plain, true},    // decoded: the backup holds the plain page already
      {false, twice, once, true},    //
      {true, once, other, false},    // as far from its original: the backup takes the page
      {false, once, twice, false},   // nearer: the backup takes the page
      {true, plain, once, false},    //
      {true, plain, other, false},   //
      {false, once, Text("an earlier page"), true},
  };
  int i = 0;
  for (const Case& c : cases) {
    TempTree tree;
    tree.Write("p.htm", c.page);
    tree.Write("p.htm.Bak", c.backup);
    const std::time_t past = std::time(nullptr) - 86400 * 30;
    test::SetModificationTime(tree / "p.htm.Bak", past);
    RecordingSink sink;
    LineList source, page;
    RewriteFolderFiles(FolderJobOptions{tree.root(), true, false}, c.encode, source, page, sink);
#ifndef _WIN32
    if (c.kept) {
      // The kept backup was read, and keeps its times.
      struct stat info {};
      ASSERT_EQ(stat((tree / "p.htm.Bak").c_str(), &info), 0);
      EXPECT_EQ(info.st_mtime, past) << i;
      EXPECT_EQ(info.st_atime, past) << i;
    }
#endif
    const ResultRow row = sink.RowFor(tree / "p.htm");
    EXPECT_EQ(row.status, kDone) << i;
    EXPECT_EQ(ReadBytes(tree / "p.htm"),
              Transformed(c.encode ? static_cast<Transform>(EncodeHtmlFile)
                                   : static_cast<Transform>(DecodeHtmlFile),
                          c.page)
                  .first)
        << i;
    EXPECT_EQ(ReadBytes(tree / "p.htm.Bak"), c.kept ? c.backup : c.page) << i;
    // A page encoded again says so first.
    const bool again = c.encode && IsProtectedPage(c.page);
    const Text remark = again ? Text(kAlreadyProtectedRemark) + (c.kept ? "," : "") : Text();
    const Text reason = again ? Text(kAlreadyProtectedReason) + (c.kept ? "; " : "") : Text();
    if (again || c.kept) {
      EXPECT_EQ(row.remark, remark + (c.kept ? kBackupKeptRemark : "")) << i;
    } else {
      EXPECT_EQ(row.remark.find(kBackupKeptRemark), Text::npos) << i;
    }
    EXPECT_EQ(row.reason, reason + (c.kept ? kBackupKeptReason : "")) << i;
    ++i;
  }
  // A protected page whose backup name is taken by a folder is left alone, and says why.
  TempTree tree;
  tree.Write("p.htm", once);
  tree.MakeFolder("p.htm.Bak");
  RecordingSink sink;
  RunEncode(tree.root(), true, false, sink);
  EXPECT_EQ(sink.RowFor(tree / "p.htm").remark, "备份文件失败");
  EXPECT_EQ(sink.RowFor(tree / "p.htm").reason,
            "the backup copy could not be made: not a regular file");
  EXPECT_EQ(ReadBytes(tree / "p.htm"), once);
}

TEST(EncodeJob, AFileWhoseBackupCannotBeMadeIsLeftAlone) {
  TempTree tree;
  tree.Write("a.htm", kGbkPage);
  tree.MakeFolder("a.htm.Bak");                   // the backup path is taken by a folder
  const Text longName = Text(251, 'n') + ".htm";  // its backup name would be too long
  tree.Write(longName, kGbkPage);
  tree.Write("b.htm", kGbkPage);
  RecordingSink sink;
  RunEncode(tree.root(), true, false, sink);
  for (const Text& name : {Text("a.htm"), longName}) {
    EXPECT_EQ(ReadBytes(tree / name), kGbkPage);
    EXPECT_EQ(sink.RowFor(tree / name).status, kFailed);
    EXPECT_EQ(sink.RowFor(tree / name).remark, "备份文件失败");
  }
  EXPECT_EQ(sink.RowFor(tree / "a.htm").reason,
            "the backup copy could not be made: not a regular file");
#ifndef _WIN32
  EXPECT_EQ(sink.RowFor(tree / longName).reason,
            "the backup copy could not be made: file name too long");
#else
  EXPECT_TRUE(
      sink.RowFor(tree / longName).reason.starts_with("the backup copy could not be made: "));
#endif
  EXPECT_EQ(sink.RowFor(tree / "b.htm").status, kDone);
  EXPECT_EQ(ReadBytes(tree / "b.htm.Bak"), kGbkPage);
}

// A dry run's plan holds, for each page, the row that the job then reports: status, remark,
// reason and charset, for pages done, guessed, protected again, refused, with a backup kept
// or one that cannot be made; and the plan changes nothing.
TEST(PlanJob, EachPlannedRowIsTheRowOfTheJob) {
  for (const bool encode : {true, false}) {
    for (const bool backups : {false, true}) {
      SCOPED_TRACE(std::string(encode ? "encode" : "decode") + (backups ? " with backups" : ""));
      TempTree tree;
      const Text once = Transformed(EncodeHtmlFile, kUtf8Page).first;
      tree.Write("plain.htm", kUtf8Page);
      tree.Write("gbk.htm", kGbkPage);
      tree.Write("protected.htm", once);
      tree.Write("kept.htm", once);
      tree.Write("kept.htm.Bak", kUtf8Page);
      tree.Write("nul.htm", Text("<p>a\0b</p>", 10));
      tree.Write("sub/folder.htm", kUtf8Page);
      tree.MakeFolder("sub/folder.htm.Bak");
#ifndef _WIN32
      // Its backup's name would be too long (under Wine the run meets it as a missing file).
      tree.Write("sub/" + Text(251, 'n') + ".htm", once);
#else
      // A read-only page is not rewritten.
      const std::wstring readOnly = test::FsPath(tree.Write("readonly.htm", kUtf8Page)).native();
      ASSERT_TRUE(::SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
#endif
      const FolderJobOptions options{tree.root(), backups, true};
      std::map<Text, ResultRow> planned;
      const Text before = ReadBytes(tree / "kept.htm");
      PlanFolderJob(options, encode,
                    [&](const PlannedPage& page) { planned[page.path] = page.row; });
      EXPECT_EQ(ReadBytes(tree / "kept.htm"), before);
      EXPECT_FALSE(Exists(tree / "plain.htm.Bak"));
      RecordingSink sink;
      LineList source, lines;
      RewriteFolderFiles(options, encode, source, lines, sink);
      const std::vector<ResultRow> rows = sink.rows();
      ASSERT_EQ(planned.size(), rows.size());
      for (const ResultRow& row : rows) {
        SCOPED_TRACE(row.path);
        ASSERT_EQ(planned.count(row.path), 1u);
        const ResultRow& plan = planned.at(row.path);
        EXPECT_EQ(plan.status, row.status);
        EXPECT_EQ(plan.remark, row.remark);
        EXPECT_EQ(plan.reason, row.reason);
        EXPECT_EQ(plan.charset, row.charset);
        EXPECT_EQ(plan.charsetNote, row.charsetNote);
        EXPECT_EQ(plan.alreadyProtected, row.alreadyProtected);
      }
      if (encode) {
        EXPECT_EQ(planned.at(tree / "protected.htm").remark, kAlreadyProtectedRemark);
        EXPECT_EQ(planned.at(tree / "kept.htm").remark,
                  backups ? Text(kAlreadyProtectedRemark) + "," + kBackupKeptRemark
                          : Text(kAlreadyProtectedRemark));
        EXPECT_EQ(planned.at(tree / "sub/folder.htm").remark, backups ? kBackupFailedRemark : "");
      }
#ifdef _WIN32
      EXPECT_EQ(planned.at(tree / "readonly.htm").remark, encode ? "没有权限" : "不是加密网页");
      ::SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
    }
  }
}

// Under a UTF-8 locale: a page whose charset was guessed from its bytes says so in its row,
// with the charset in English for the command line; declared and UTF-8 pages say nothing.
TEST(EncodeJob, AGuessedCharsetIsShownInTheRow) {
  const test::ScopedCodePage utf8(CodePage::Utf8);
  const Charset savedLegacy = LocaleLegacyCharset();
  SetLocaleLegacyCharset(*CharsetFromLabel("windows-1252"));
  TempTree tree;
  // "欢迎光临本站。这里有最新的产品信息和技术文章，请随时与我们联系。" in GBK.
  const Text prose =
      "\xBB\xB6\xD3\xAD\xB9\xE2\xC1\xD9\xB1\xBE\xD5\xBE\xA1\xA3\xD5\xE2\xC0\xEF\xD3\xD0\xD7\xEE"
      "\xD0\xC2\xB5\xC4\xB2\xFA\xC6\xB7\xD0\xC5\xCF\xA2\xBA\xCD\xBC\xBC\xCA\xF5\xCE\xC4\xD5\xC2"
      "\xA3\xAC\xC7\xEB\xCB\xE6\xCA\xB1\xD3\xEB\xCE\xD2\xC3\xC7\xC1\xAA\xCF\xB5\xA1\xA3";
  tree.Write("gbk.htm", "<html><body><p>" + prose + "</p></body></html>");
  tree.Write("declared.htm", "<meta charset=\"gb2312\"><p>" + prose + "</p>");
  tree.Write("utf8.htm", kUtf8Page);
  // Bytes the detector cannot place.
  tree.Write("unknown.htm",
             "<html><head><title>t</title></head>\r\n<body>\r\nabc\x81\xFF\x90\xFE\xFE\x81\r\n"
             "</body></html>");
  RecordingSink sink;
  RunEncode(tree.root(), false, false, sink);
  SetLocaleLegacyCharset(savedLegacy);
  const struct {
    const char* name;
    Text remark, charset, note;
  } cases[] = {
      {"gbk.htm", "检测为 GBK", "GBK", "charset detected as GBK"},
      {"declared.htm", "", "GBK", ""},
      {"utf8.htm", "", "UTF-8", ""},
      {"unknown.htm", "未能检测,按 windows-1252", "windows-1252",
       "charset not detected; read as windows-1252, the locale's legacy charset"},
  };
  for (const auto& c : cases) {
    const ResultRow row = sink.RowFor(tree / c.name);
    EXPECT_EQ(row.status, kDone) << c.name;
    EXPECT_EQ(row.remark, c.remark) << c.name;
    EXPECT_EQ(row.charset, c.charset) << c.name;
    EXPECT_EQ(row.charsetNote, c.note) << c.name;
  }
}

TEST(EncodeJob, OddNamesAreRewrittenUnderTheirOwnBytes) {
  TempTree tree;
  std::vector<Text> names = {"with space.htm", ".htm", " lead.HTM", Text(251, 'n') + ".htm"};
  for (const Text& stem : test::ByteNameStems()) names.push_back(stem + ".html");
  for (const Text& name : names) tree.Write(name, kUtf8Page);
  RecordingSink sink;
  RunEncode(tree.root(), false, false, sink);
  EXPECT_EQ(sink.rows().size(), names.size());
  for (const Text& name : names) {
    EXPECT_EQ(sink.RowFor(tree / name).status, kDone) << name;
    EXPECT_EQ(ReadBytes(tree / name), Transformed(EncodeHtmlFile, kUtf8Page).first) << name;
  }
}

// A sink that, on the first row, removes every page not yet reported.
class VanishingSink : public RecordingSink {
 public:
  explicit VanishingSink(const TempTree& tree) : tree_(tree) {}
  void AddResultItem(const ResultRow& row) override {
    RecordingSink::AddResultItem(row);
    if (rows().size() != 1) return;
    for (const Text name : {"a.htm", "b.htm", "c.htm"}) {
      if (AsciiLower(tree_ / name) != row.folder + row.name) std::remove((tree_ / name).c_str());
    }
  }

 private:
  const TempTree& tree_;
};

TEST(EncodeJob, PagesThatVanishGetAFailedRowWithoutDateAndTheJobGoesOn) {
  TempTree tree;
  for (const Text name : {"a.htm", "b.htm", "c.htm"}) tree.Write(name, kGbkPage);
  VanishingSink sink(tree);
  RunEncode(tree.root(), true, false, sink);
  const auto rows = sink.rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].status, kDone);
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(rows[i].status, kFailed);
    EXPECT_EQ(rows[i].date, "");
    EXPECT_EQ(rows[i].remark, "文件不存在");
  }
}

// A sink whose second row fails, as a broken hand-over would.
class FailingSink : public RecordingSink {
 public:
  void AddResultItem(const ResultRow& row) override {
    if (rows().size() == 1) throw std::runtime_error("hand-over failed");
    RecordingSink::AddResultItem(row);
  }
};

TEST(RunJobs, AnErrorOutsideTheFileEndsTheWalkAndStillEndsTheOperationOnce) {
  TempTree tree;
  for (const Text name : {"a.htm", "b.htm", "c.htm", "d.htm"}) tree.Write(name, kGbkPage);
  FailingSink sink;
  RunEncodeJob({tree.root(), false, false, nullptr}, sink);
  const auto events = sink.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, Event::End);
  int ends = 0, rewritten = 0;
  for (const Event& event : events) ends += event.kind == Event::End;
  for (const Text name : {"a.htm", "b.htm", "c.htm", "d.htm"}) {
    rewritten += ReadBytes(tree / name) != kGbkPage;
  }
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(rewritten, 2);  // the file whose row failed was rewritten; the others not reached
}

// A sink that asks for a stop while its first row is handed over.
class StoppingSink : public RecordingSink {
 public:
  void AddResultItem(const ResultRow& row) override {
    RequestJobStop();
    RecordingSink::AddResultItem(row);
  }
};

// A stop asked for while a job runs: the file at hand is done, no other file is touched, and
// the operation still ends once. Each job alike; until it is taken back, a job stops at once.
TEST(RunJobs, AStopEndsTheJobAfterTheFileAtHand) {
  const std::vector<Text> names = {"a.htm", "b.htm", "c.htm"};
  for (int job = 0; job < 3; ++job) {
    SCOPED_TRACE(job);
    TempTree tree;
    for (const Text& name : names) {
      tree.Write(name, kGbkPage);
      tree.Write(name + ".Bak", "before");
    }
    StoppingSink sink;
    if (job == 0) RunEncodeJob({tree.root(), true, false, nullptr}, sink);
    if (job == 1) RunDecodeJob({tree.root(), false, false, nullptr}, sink);
    if (job == 2) RunBackupJob({tree.root(), true, false, false, nullptr}, sink);
    EXPECT_TRUE(JobStopRequested());
    EXPECT_TRUE(test::IsReportsThenOneEnd(sink.events()));
    EXPECT_EQ(sink.rows().size(), 1u);
    EXPECT_EQ(sink.rows()[0].path, tree / "a.htm" + (job == 2 ? ".Bak" : ""));
    for (const Text& name : {Text("b.htm"), Text("c.htm")}) {
      EXPECT_EQ(ReadBytes(tree / name), kGbkPage) << name;
      EXPECT_EQ(ReadBytes(tree / name + ".Bak"), "before") << name;
    }
    RecordingSink stopped;
    RunEncodeJob({tree.root(), false, false, nullptr}, stopped);
    EXPECT_EQ(stopped.events().size(), 1u);
    EXPECT_TRUE(WaitForJobsToEnd(std::chrono::milliseconds(0)));
    ClearJobStop();
  }
}

TEST(RunJobs, EachJobEndsWithOneEndNoticeAfterItsRows) {
  TempTree tree;
  tree.Write("a.htm", kGbkPage);
  tree.Write("sub/b.htm", kGbkPage);
  tree.Write("sub/b.htm.Bak", kUtf8Page);
  RecordingSink encode, decode, backups, missing;
  RunEncodeJob({tree.root(), true, true, nullptr}, encode);
  RunDecodeJob({tree.root(), false, true, nullptr}, decode);
  RunBackupJob({tree.root(), true, true, true, nullptr}, backups);
  RunEncodeJob({tree / "missing", true, true, nullptr}, missing);
  EXPECT_TRUE(test::IsReportsThenOneEnd(encode.events()));
  EXPECT_EQ(encode.rows().size(), 2u);
  EXPECT_TRUE(test::IsReportsThenOneEnd(decode.events()));
  EXPECT_EQ(decode.rows().size(), 2u);
  EXPECT_TRUE(test::IsReportsThenOneEnd(backups.events()));
  EXPECT_EQ(backups.rows().size(), 2u);
  EXPECT_EQ(missing.events().size(), 1u);
  EXPECT_EQ(missing.events()[0].kind, Event::End);
}

#ifndef _WIN32
// The file-size limit stops root as well: a rewrite or backup that would pass it fails.
TEST(EncodeJob, AFileSizeLimitLeavesPagesAndBackupsAsTheyWere) {
  TempTree tree;
  const Text big(100 * 1024, 'x');
  tree.Write("backups/big.htm", big);
  tree.Write("backups/big.htm.Bak", "earlier");
  tree.Write("backups/small.htm", "small");
  tree.Write("plain/big.htm", big);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    RecordingSink withBackups, withoutBackups;
    RunEncode(tree / "backups", true, false, withBackups);
    RunEncode(tree / "plain", false, false, withoutBackups);
    const bool rowsRight = withBackups.RowFor(tree / "backups/big.htm").status == kFailed &&
                           withBackups.RowFor(tree / "backups/big.htm").remark == "备份文件失败" &&
                           withBackups.RowFor(tree / "backups/small.htm").status == kDone &&
                           withoutBackups.RowFor(tree / "plain/big.htm").status == kFailed &&
                           withoutBackups.RowFor(tree / "plain/big.htm").remark == "文件太大";
    _exit(rowsRight ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "rows";
  EXPECT_EQ(ReadBytes(tree / "backups/big.htm"), big);
  EXPECT_EQ(ReadBytes(tree / "backups/big.htm.Bak"), "earlier");
  EXPECT_EQ(ReadBytes(tree / "plain/big.htm"), big);
  EXPECT_EQ(ReadBytes(tree / "backups/small.htm.Bak"), "small");
  // Nothing half-written is left beside them.
  for (const Text folder : {"backups", "plain"}) {
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tree / folder)) {
      ++entries;
    }
    EXPECT_EQ(entries, folder == Text("backups") ? 4u : 1u) << folder;
  }
}
#endif

// A page that the transform refuses keeps its content, and its earlier backup keeps its own.
TEST(RewriteJobs, ARefusedPageLeavesItsBackupAsItWas) {
  struct Case {
    bool encode;
    Text page;
    Text remark;
  };
  const Case cases[] = {
      {true, Text("<\0h\0t\0m\0l\0>\0", 12), "文件含有空字节"},  // UTF-16 without a mark
      {false, "<html>plain</html>\r\n", "不是加密网页"},
  };
  for (const Case& c : cases) {
    TempTree tree;
    tree.Write("u.htm", c.page);
    tree.Write("u.htm.Bak", "older backup");
    tree.Write("ok.htm", c.encode ? kGbkPage : Transformed(EncodeHtmlFile, kGbkPage).first);
    RecordingSink sink;
    LineList a, b;
    (c.encode ? EncodeFolderFiles : DecodeFolderFiles)(FolderJobOptions{tree.root(), true, false},
                                                       a, b, sink, kPlainDateFormats, -1);
    EXPECT_EQ(sink.RowFor(tree / "u.htm").status, kFailed);
    EXPECT_EQ(sink.RowFor(tree / "u.htm").remark, c.remark);
    EXPECT_EQ(ReadBytes(tree / "u.htm"), c.page);
    EXPECT_EQ(ReadBytes(tree / "u.htm.Bak"), "older backup");
    // A page that is rewritten still gets its backup first.
    EXPECT_EQ(sink.RowFor(tree / "ok.htm").status, kDone);
    EXPECT_TRUE(Exists(tree / "ok.htm.Bak"));
  }
}

// Backups beside their pages, and a .bak file that is none of the program's.
class BackupTree : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.Write("index.htm", "protected index");
    tree.Write("index.htm.Bak", "index before");
    tree.Write("sub/gone.htm.BAK", "gone before");  // its page no longer exists
    tree.Write("notes.bak", "notes before");
    tree.Write("style.css", "css");
  }
  TempTree tree;
};

TEST_F(BackupTree, RestoreOnlyBringsBackEveryFileAndKeepsTheBackups) {
  for (int run = 0; run < 2; ++run) {
    RecordingSink sink;
    OperateBackupFiles({tree.root(), true, false, true}, sink);
    EXPECT_EQ(sink.rows().size(), 2u);
    for (const ResultRow& row : sink.rows()) EXPECT_EQ(row.status, kDone) << row.name;
    EXPECT_EQ(ReadBytes(tree / "index.htm"), "index before");
    EXPECT_EQ(ReadBytes(tree / "sub/gone.htm"), "gone before");
    EXPECT_FALSE(Exists(tree / "notes"));
    EXPECT_EQ(ReadBytes(tree / "notes.bak"), "notes before");
    EXPECT_TRUE(Exists(tree / "index.htm.Bak"));
    EXPECT_TRUE(Exists(tree / "sub/gone.htm.BAK"));
    EXPECT_EQ(ReadBytes(tree / "style.css"), "css");
    tree.Write("index.htm", "protected again");
  }
}

TEST_F(BackupTree, RestoreAndDeleteLeavesNoBackupBehind) {
  RecordingSink sink;
  OperateBackupFiles({tree.root(), true, true, true}, sink);
  EXPECT_EQ(sink.rows().size(), 2u);
  EXPECT_EQ(ReadBytes(tree / "index.htm"), "index before");
  EXPECT_EQ(ReadBytes(tree / "sub/gone.htm"), "gone before");
  EXPECT_FALSE(Exists(tree / "index.htm.Bak"));
  EXPECT_FALSE(Exists(tree / "sub/gone.htm.BAK"));
  EXPECT_EQ(ReadBytes(tree / "notes.bak"), "notes before");
  FileCount = 0;
  CountBackupFiles(tree.root(), true);
  EXPECT_EQ(FileCount, 0);
}

TEST_F(BackupTree, WithoutSubfoldersTheirBackupsStay) {
  RecordingSink sink;
  OperateBackupFiles({tree.root(), true, true, false}, sink);
  EXPECT_EQ(sink.rows().size(), 1u);
  EXPECT_TRUE(Exists(tree / "sub/gone.htm.BAK"));
  EXPECT_FALSE(Exists(tree / "sub/gone.htm"));
}

TEST_F(BackupTree, ABackupWhoseRestoreFailsIsKeptEvenWithDelete) {
  tree.MakeFolder("taken.htm");  // the restore target is a folder
  tree.Write("taken.htm.Bak", "only copy");
  tree.Write(".Bak", "nameless");  // no page's backup: left alone
  RecordingSink sink;
  OperateBackupFiles({tree.root(), true, true, false}, sink);
  EXPECT_EQ(sink.RowFor(tree / "taken.htm.Bak").status, kFailed);
  EXPECT_EQ(sink.RowFor(tree / "taken.htm.Bak").remark, "不是普通文件");
  EXPECT_EQ(sink.rows().size(), 2u);
  EXPECT_EQ(ReadBytes(tree / "taken.htm.Bak"), "only copy");
  EXPECT_EQ(ReadBytes(tree / ".Bak"), "nameless");
  EXPECT_FALSE(Exists(tree / "index.htm.Bak"));
}

TEST_F(BackupTree, DeleteOnlyTellsWhatWasDeletedWithTheBackupsOwnDate) {
  const std::time_t when = 981173106;  // early 2001
  test::SetModificationTime(tree / "index.htm.Bak", when);
  // A link to nothing: Wine cannot show it as a link, so there it may be left out.
  const bool dangling = test::MakeSymbolicLink("nowhere", tree / "dangling.htm.bak");
#ifndef _WIN32
  ASSERT_TRUE(dangling);
#endif
  RecordingSink sink;
  OperateBackupFiles({tree.root(), false, true, false}, sink);
  const std::tm local = test::LocalTime(when);
  const ResultRow row = sink.RowFor(tree / "index.htm.Bak");
  EXPECT_EQ(row.status, kDone);
  EXPECT_EQ(row.date, DateColumnText(local, kPlainDateFormats));
  // A link is neither followed nor deleted.
  if (dangling) {
    EXPECT_EQ(sink.RowFor(tree / "dangling.htm.bak").status, kFailed);
    EXPECT_EQ(sink.RowFor(tree / "dangling.htm.bak").remark, "符号链接未处理");
    EXPECT_TRUE(Exists(tree / "dangling.htm.bak"));
  }
  EXPECT_FALSE(Exists(tree / "index.htm.Bak"));
  EXPECT_EQ(ReadBytes(tree / "notes.bak"), "notes before");
  EXPECT_EQ(ReadBytes(tree / "index.htm"), "protected index");  // nothing restored
}

TEST(BackupJob, RestoresBackupsWithLongPaths) {
  TempTree tree;
  const Text relative = Text(200, 'a') + "/" + Text(200, 'b') + "/" + Text(200, 'c') + ".htm";
  tree.Write(relative + ".Bak", "long before");
  RecordingSink sink;
  OperateBackupFiles({tree.root(), true, false, true}, sink);
  ASSERT_EQ(sink.rows().size(), 1u);
  EXPECT_EQ(sink.rows()[0].status, kDone);
  EXPECT_EQ(ReadBytes(tree / relative), "long before");
}

}  // namespace
}  // namespace mirvane
