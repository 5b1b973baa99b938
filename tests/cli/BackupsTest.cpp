// Backups through the built program: no order of its commands loses a page's original, a
// backup folder outside the served tree (--backup-dir), and the notice about backups left
// beside the pages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "batch/Messages.h"
#include "codec/LineFile.h"
#include "codec/ProtectedPage.h"
#include "files/FolderFiles.h"
#include "tests/cli/JsonObject.h"
#include "tests/cli/ProgramRunner.h"
#include "tests/support/Files.h"
#include "tests/support/OriginalsProperty.h"

namespace mirvane {
namespace {

using test::ProgramResult;
using test::ReadBytes;
using test::RunProgram;
using test::SiteOp;
using test::SiteStep;
using test::TempTree;
namespace fs = std::filesystem;

const Text kPage = "<html>\r\n<p>\xe4\xb8\xad page</p>\r\n</html>\r\n";

// The protected page that the library makes of the bytes.
Text Encoded(const Text& bytes) {
  LineList source, page;
  EXPECT_TRUE(EncodePageLines(bytes, source, page).ok());
  Text out;
  WriteLines(page, [&](std::string_view piece) { out += piece; });
  return out;
}

struct stat StatOf(const Text& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

// The arguments of a step, with the backups in backupDir when it is given.
std::vector<std::string> StepArguments(const Text& folder, const SiteStep& step,
                                       const Text& backupDir) {
  std::vector<std::string> arguments;
  switch (step.op) {
    case SiteOp::kEncode:
    case SiteOp::kDecode:
      arguments = {step.op == SiteOp::kEncode ? "encode-folder" : "decode-folder", folder};
      if (step.backups) {
        if (backupDir.empty()) {
          arguments.push_back("-b");
        } else {
          arguments.insert(arguments.end(), {"--backup-dir", backupDir});
        }
      }
      break;
    default:
      arguments = {"backups", folder};
      if (step.op != SiteOp::kDelete) arguments.push_back("--restore");
      if (step.op != SiteOp::kRestore) arguments.push_back("--delete");
      if (!backupDir.empty()) arguments.insert(arguments.end(), {"--backup-dir", backupDir});
      break;
  }
  if (step.recursive) arguments.push_back("-r");
  if (step.dryRun) arguments.push_back("-n");
  arguments.push_back("-q");
  return arguments;
}

TEST(Originals, NoSequenceOfTheProgramsCommandsLosesAPagesOriginal) {
  const std::vector<std::uint32_t> seeds = test::PropertySeeds(1, 12, {1, 12});
  int changed = 0;
  for (const std::uint32_t seed : seeds) {
    TempTree tree;
    const Text site = tree / "site/";
    // Half the runs keep their backups in a backup folder beside the site.
    const Text backupDir = seed % 2 == 0 ? tree / "backups" : Text();
    fs::create_directories(tree / "backups");
    const std::string failure = test::CheckOriginalsKept(
        site, seed, test::RandomSteps(seed, 20),
        [&](const Text& relative) {
          return (backupDir.empty() ? site : backupDir + "/") + relative + ".Bak";
        },
        [&](const SiteStep& step) {
          const ProgramResult run = RunProgram(StepArguments(site, step, backupDir));
          // Done, a file failed (a plain page decoded), or nothing to do: never a usage error.
          EXPECT_TRUE(run.status == 0 || run.status == 1) << step.Describe() << ": " << run.err;
        },
        {tree / "backups"}, changed);
    ASSERT_EQ(failure, "") << (backupDir.empty() ? "in place" : "with --backup-dir");
  }
  EXPECT_GT(changed, static_cast<int>(seeds.size()) * 20 / 3);
}

// A small served tree: pages at two depths, the subfolder closed to others, times in the past.
class BackupFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.Write("www/index.html", kPage);
    tree.Write("www/sub/page.htm", kPage);
    tree.Write("www/style.css", "body{}");
    chmod((tree / "www/sub").c_str(), 0750);
    chmod((tree / "www/sub/page.htm").c_str(), 0640);
    test::SetModificationTime(tree / "www/sub/page.htm", 1000000000);
    www = tree / "www";
    bak = tree / "bak";
  }
  TempTree tree;
  Text www, bak;
};

TEST_F(BackupFolder, BackupsGoThereAtThePagesPathsWithTheirModesAndTimes) {
  const ProgramResult run = RunProgram({"encode-folder", www, "-r", "--backup-dir", bak});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadBytes(bak + "/index.html.Bak"), kPage);
  EXPECT_EQ(ReadBytes(bak + "/sub/page.htm.Bak"), kPage);
  EXPECT_EQ(ReadBytes(www + "/sub/page.htm"), Encoded(kPage));
  // Nothing beside the pages, nothing of the other files, and nothing said about it.
  EXPECT_FALSE(test::Exists(www + "/index.html.Bak"));
  EXPECT_FALSE(test::Exists(www + "/sub/page.htm.Bak"));
  EXPECT_FALSE(test::Exists(bak + "/style.css.Bak"));
  EXPECT_EQ(run.err, "");
  // The backup has the page's mode and times; its folder its source's mode, as the folder
  // made for it has the folder's.
  EXPECT_EQ(StatOf(bak + "/sub/page.htm.Bak").st_mode & 07777, 0640u);
  EXPECT_EQ(StatOf(bak + "/sub/page.htm.Bak").st_mtime, 1000000000);
  EXPECT_EQ(StatOf(bak + "/sub").st_mode & 07777, 0750u);
  EXPECT_EQ(StatOf(bak).st_mode & 07777, StatOf(www).st_mode & 07777);

  // A second encode and a decode keep the backups of the pages from before; the decode
  // says so in its rows.
  ASSERT_EQ(RunProgram({"encode-folder", www, "-r", "--backup-dir", bak}).status, 0);
  const ProgramResult decode =
      RunProgram({"decode-folder", www, "-r", "--backup-dir", bak, "--json"});
  ASSERT_EQ(decode.status, 0) << decode.err;
  EXPECT_NE(decode.out.find(kBackupKeptRemark), std::string::npos);
  EXPECT_EQ(ReadBytes(bak + "/sub/page.htm.Bak"), kPage);
  EXPECT_EQ(ReadBytes(www + "/sub/page.htm"), Encoded(kPage));

  // They are restored over the pages at the same paths, then deleted there.
  const ProgramResult plan =
      RunProgram({"backups", www, "-r", "--restore", "--backup-dir", bak, "-n"});
  EXPECT_NE(plan.out.find(bak + "/sub/page.htm.Bak\t" + www + "/sub/page.htm\n"),
            std::string::npos)
      << plan.out;
  const ProgramResult restore =
      RunProgram({"backups", www, "-r", "--restore", "--delete", "--backup-dir", bak});
  ASSERT_EQ(restore.status, 0) << restore.err;
  EXPECT_EQ(ReadBytes(www + "/sub/page.htm"), kPage);
  EXPECT_EQ(ReadBytes(www + "/index.html"), kPage);
  EXPECT_EQ(StatOf(www + "/sub/page.htm").st_mode & 07777, 0640u);
  EXPECT_FALSE(test::Exists(bak + "/sub/page.htm.Bak"));
  EXPECT_FALSE(test::Exists(bak + "/index.html.Bak"));
}

TEST_F(BackupFolder, ALinkOrAMissingFolderIsNeverFollowedOrMade) {
  const Text outside = tree / "outside";
  fs::create_directories(outside);
  fs::create_directories(bak);
  fs::create_directory_symlink(outside, bak + "/sub");  // planted in the backup folder
  const ProgramResult encode =
      RunProgram({"encode-folder", www, "-r", "--backup-dir", bak, "--json"});
  EXPECT_EQ(encode.status, 1);
  EXPECT_TRUE(fs::is_empty(outside));
  // The page whose backup could not be made is left as it was, and its row says why.
  EXPECT_EQ(ReadBytes(www + "/sub/page.htm"), kPage);
  EXPECT_NE(encode.out.find("备份文件失败"), std::string::npos) << encode.out;
  EXPECT_EQ(ReadBytes(bak + "/index.html.Bak"), kPage);

  // A backup whose page's folder is gone, or is a link, fails its row and is kept.
  fs::remove(bak + "/sub");
  tree.Write("bak/gone/a.htm.Bak", kPage);
  tree.Write("bak/linked/b.htm.Bak", kPage);
  fs::create_directory_symlink(outside, www + "/linked");
  const ProgramResult restore =
      RunProgram({"backups", www, "-r", "--restore", "--delete", "--backup-dir", bak, "--json"});
  EXPECT_EQ(restore.status, 1);
  EXPECT_FALSE(test::Exists(www + "/gone"));
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_TRUE(test::Exists(bak + "/gone/a.htm.Bak"));
  EXPECT_TRUE(test::Exists(bak + "/linked/b.htm.Bak"));
  EXPECT_FALSE(test::Exists(bak + "/index.html.Bak"));  // restored and deleted
}

TEST_F(BackupFolder, ItMustLieOutsideTheFolderExistForBackupsAndBeHeldByOneJob) {
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"encode-folder", www, "--backup-dir", www + "/bak"}, "must lie neither inside FOLDER"},
      {{"decode-folder", www, "--backup-dir", tree.root()}, "must lie neither inside FOLDER"},
      {{"encode-folder", www, "--backup-dir", www}, "must lie neither inside FOLDER"},
      {{"backups", www, "--restore", "--backup-dir", bak}, "'" + bak + "' does not exist"},
      {{"backups", www + "/sub", "--delete", "--backup-dir", www}, "must lie neither inside"},
      {{"encode-folder", www, "--backup-dir", bak, "-o", tree / "out"}, "do not go together"},
      {{"encode-folder", www, "--backup-dir", bak, "--backup-dir", bak}, "may be given once"},
  };
  for (const auto& c : cases) {
    const ProgramResult run = RunProgram(c.arguments);
    EXPECT_EQ(run.status, 2) << c.error;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
  EXPECT_FALSE(test::Exists(www + "/bak"));
  EXPECT_FALSE(test::Exists(bak));
  EXPECT_FALSE(test::Exists(www + "/index.html.Bak"));

  // Another job holds the backup folder: refused before anything is written.
  fs::create_directories(bak);
  FolderLock::State state;
  std::error_code error;
  const std::shared_ptr<FolderLock> held = FolderLock::Take(bak, state, error);
  ASSERT_TRUE(held);
  const ProgramResult busy = RunProgram({"encode-folder", www, "--backup-dir", bak});
  EXPECT_EQ(busy.status, 2);
  EXPECT_NE(busy.err.find("is being written by another operation"), std::string::npos);
  EXPECT_EQ(ReadBytes(www + "/index.html"), kPage);
  EXPECT_TRUE(fs::is_empty(bak));
}

// After an in-place run that left backups beside the pages the program says once, after the
// summary, that they can be fetched and how to keep them from being served.
TEST_F(BackupFolder, BackupsLeftBesideThePagesAreSaidOnce) {
  const std::string notice = test::Shown(kBackupsBesidePages.text);
  const ProgramResult run = RunProgram({"encode-folder", www, "-rb", "-v"});
  ASSERT_EQ(run.status, 0);
  const std::size_t summary = run.err.find("2 files, 2 succeeded");
  ASSERT_NE(summary, std::string::npos) << run.err;
  EXPECT_GT(run.err.find(notice), summary);
  EXPECT_EQ(run.err.find(notice), run.err.rfind(notice));
  EXPECT_NE(run.err.find("--backup-dir"), std::string::npos);
  // Kept backups stand beside the pages as well; JSON counts them in its summary.
  const ProgramResult json = RunProgram({"encode-folder", www, "-rb", "--json"});
  EXPECT_NE(json.err.find(notice), std::string::npos);
  EXPECT_NE(json.out.find("\"backupsBesidePages\":2"), std::string::npos) << json.out;
  EXPECT_EQ(json.out.find(notice), std::string::npos);
  // Nothing with --quiet, without backups, or with the backups elsewhere.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"decode-folder", www, "-rbq"},
        std::vector<std::string>{"decode-folder", www, "-r"},
        std::vector<std::string>{"encode-folder", www, "-r", "--backup-dir", bak, "--json"}}) {
    const ProgramResult quiet = RunProgram(arguments);
    EXPECT_EQ(quiet.err.find(notice), std::string::npos) << arguments[0];
    EXPECT_EQ(quiet.out.find("backupsBesidePages"), std::string::npos) << arguments[0];
  }
}

}  // namespace
}  // namespace mirvane
