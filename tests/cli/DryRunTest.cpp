// mirvane-cli --dry-run against the run it foretells, on real trees: the same rows, key for
// key, where backups cannot be written, pages may not be replaced or the mount is read-only;
// pages protected a second time told and counted; and nothing that anyone could see changes.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "codec/LineFile.h"
#include "codec/ProtectedPage.h"
#include "tests/cli/JsonObject.h"
#include "tests/cli/ProgramRunner.h"
#include "tests/support/Files.h"
#include "tests/support/InodeFlags.h"

namespace mirvane {
namespace {

using test::FlaggedFiles;
using test::JsonObject;
using test::ProgramResult;
using test::ReadBytes;
using test::RunProgram;
using test::TempTree;
namespace fs = std::filesystem;

const Text kPage = "<html>\r\n<head><meta charset=\"utf-8\"></head><body><p>\xe4\xb8\xad " +
                   Text(200, 'x') + "</p></body>\r\n</html>\r\n";
// "欢迎光临本站。这里有最新的产品信息和技术文章。" in GBK, undeclared: its charset is detected.
const Text kGbkPage =
    "<p>\xbb\xb6\xd3\xad\xb9\xe2\xc1\xd9\xb1\xbe\xd5\xbe\xa1\xa3\xd5\xe2\xc0\xef\xd3\xd0"
    "\xd7\xee\xd0\xc2\xb5\xc4\xb2\xfa\xc6\xb7\xd0\xc5\xcf\xa2\xba\xcd\xbc\xbc\xca\xf5"
    "\xce\xc4\xd5\xc2\xa1\xa3</p>";

Text Encoded(const Text& bytes) {
  LineList source, page;
  EXPECT_TRUE(EncodePageLines(bytes, source, page).ok());
  Text out;
  WriteLines(page, [&](std::string_view piece) { out += piece; });
  return out;
}

// The objects of a --json run: the files by path, and the summary.
struct JsonRun {
  std::map<Text, JsonObject> rows;
  JsonObject summary;
};
JsonRun Parse(const std::string& out) {
  JsonRun run;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const auto o = JsonObject::Parse(line);
    EXPECT_TRUE(o.has_value()) << line;
    if (!o) continue;
    if (o->Str("type") == "file") run.rows[o->Str("path")] = *o;
    if (o->Str("type") == "summary") run.summary = *o;
  }
  return run;
}

// The dry run's rows are the run's, key for key (but the time: a page rewritten takes the
// time of its rewrite), and so are its counts and exit status.
void ExpectDryRunAsRun(const ProgramResult& dry, const ProgramResult& run) {
  EXPECT_EQ(dry.status, run.status) << dry.out << run.out;
  const JsonRun planned = Parse(dry.out), done = Parse(run.out);
  ASSERT_EQ(planned.rows.size(), done.rows.size()) << dry.out << run.out;
  for (const auto& [path, row] : done.rows) {
    SCOPED_TRACE(path);
    ASSERT_EQ(planned.rows.count(path), 1u) << dry.out;
    const JsonObject& plan = planned.rows.at(path);
    for (const char* key :
         {"status", "remark", "reason", "charset", "charsetNote", "output", "linkTarget"}) {
      EXPECT_EQ(plan.Str(key), row.Str(key)) << key;
    }
    for (const char* key : {"succeeded", "skipped", "alreadyProtected", "excluded"}) {
      EXPECT_EQ(plan.Bool(key), row.Bool(key)) << key;
      EXPECT_EQ(plan.Has(key), row.Has(key)) << key;
    }
    EXPECT_FALSE(plan.Has("failed"));
  }
  EXPECT_TRUE(planned.summary.Bool("dryRun"));
  for (const char* key : {"files", "succeeded", "failed", "alreadyProtected", "exitStatus"}) {
    EXPECT_EQ(planned.summary.Int(key, -1), done.summary.Int(key, -1)) << key;
  }
}

// Runs the program as the user "nobody" (the test runs as root); out and err as RunProgram's.
ProgramResult RunAsNobody(const std::vector<std::string>& arguments) {
  TempTree scratch;
  chmod(scratch.root().c_str(), 0777);
  const Text out = scratch / "out", err = scratch / "err";
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    const ProgramResult run = RunProgram(arguments);
    std::ofstream(out) << run.out;
    std::ofstream(err) << run.err;
    _exit(run.status);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadBytes(out), ReadBytes(err)};
}

// With --backup the dry run looks at each backup's place as the run will: a folder or a link
// there, an immutable backup, an immutable or append-only page; and it tells the charset
// detected, a page protected again and a backup kept, as the run's rows do. The backup job's
// dry run then foretells a deletion that an immutable backup refuses.
TEST(DryRun, WithBackupsItSaysWhatTheRunWillRowByRow) {
  TempTree tree;
  const Text site = tree / "site";
  tree.Write("site/plain.htm", kPage);
  tree.Write("site/gbk.htm", kGbkPage);
  tree.Write("site/twice.htm", Encoded(kPage));
  tree.Write("site/kept.htm", Encoded(kPage));
  tree.Write("site/kept.htm.Bak", kPage);
  tree.Write("site/folder.htm", kPage);
  tree.MakeFolder("site/folder.htm.Bak");
  tree.Write("site/link.htm", kPage);
  fs::create_symlink("plain.htm", site + "/link.htm.Bak");
  FlaggedFiles flagged;
  tree.Write("site/sub/immutable.htm", kPage);
  tree.Write("site/sub/immutable.htm.Bak", "an earlier backup");
  tree.Write("site/sub/locked.htm", kPage);
  tree.Write("site/sub/append.htm", kPage);
  const bool flags = flagged.Flag(site + "/sub/immutable.htm.Bak", FS_IMMUTABLE_FL) &&
                     flagged.Flag(site + "/sub/locked.htm", FS_IMMUTABLE_FL) &&
                     flagged.Flag(site + "/sub/append.htm", FS_APPEND_FL);

  const ProgramResult dry = RunProgram({"encode-folder", site, "-rbn", "--json"});
  const ProgramResult lines = RunProgram({"encode-folder", site, "-rbn"});
  const ProgramResult run = RunProgram({"encode-folder", site, "-rb", "--json"});
  ExpectDryRunAsRun(dry, run);
  EXPECT_EQ(run.status, 1);
  const JsonRun planned = Parse(dry.out);
  const auto remark = [&](const char* name) { return planned.rows.at(site + name).Str("remark"); };
  EXPECT_EQ(remark("/plain.htm"), "");
  EXPECT_EQ(remark("/gbk.htm"), "检测为 GBK");
  EXPECT_EQ(remark("/twice.htm"), "已是加密网页,再次加密");
  EXPECT_EQ(remark("/kept.htm"), "已是加密网页,再次加密,备份已保留");
  EXPECT_TRUE(planned.rows.at(site + "/kept.htm").Bool("alreadyProtected"));
  EXPECT_EQ(planned.summary.Int("alreadyProtected"), 2);
  EXPECT_EQ(remark("/folder.htm"), "备份文件失败");
  EXPECT_EQ(planned.rows.at(site + "/folder.htm").Str("reason"),
            "the backup copy could not be made: not a regular file");
  EXPECT_EQ(remark("/link.htm"), "备份文件失败");
  // The text lines say the same.
  EXPECT_NE(lines.out.find(site + "/gbk.htm\tdone\t检测为 GBK\n"), std::string::npos) << lines.out;
  EXPECT_NE(lines.out.find(site + "/folder.htm\tfail\t备份文件失败\n"), std::string::npos);
  if (flags) {
    EXPECT_EQ(remark("/sub/immutable.htm"), "备份文件失败");
    EXPECT_EQ(remark("/sub/locked.htm"), "没有权限");
    EXPECT_EQ(remark("/sub/append.htm"), "没有权限");
  }
  // The pages whose backup failed were not rewritten.
  EXPECT_EQ(ReadBytes(site + "/folder.htm"), kPage);
  EXPECT_EQ(ReadBytes(site + "/plain.htm.Bak"), kPage);

  // The backup job: an immutable backup is restored but cannot be deleted.
  const ProgramResult dryBackups =
      RunProgram({"backups", site, "-rn", "--restore", "--delete", "--json"});
  ExpectDryRunAsRun(dryBackups,
                    RunProgram({"backups", site, "-r", "--restore", "--delete", "--json"}));
  if (flags) {
    EXPECT_EQ(Parse(dryBackups.out).rows.at(site + "/sub/immutable.htm.Bak").Str("reason"),
              "permission denied: restored, but the backup could not be deleted");
  }
}

// The user who runs the job may not write everything: a read-only page, a page in a folder
// that is not theirs, a backup in a sticky folder that belongs to someone else, and a page of
// another owner that they may write, whose owner would change.
TEST(DryRun, AsAnotherUserItForeseesWhatMayNotBeWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to run the program as another user";
  TempTree tree;
  chmod(tree.root().c_str(), 0755);
  for (const bool backups : {false, true}) {
    SCOPED_TRACE(backups ? "with backups" : "without backups");
    const Text name = backups ? "backups" : "site", site = tree / name;
    for (const char* page :
         {"/own.htm", "/readonly.htm", "/others.htm", "/locked/page.htm", "/sticky/page.htm"}) {
      tree.Write(name + page, kPage);
    }
    tree.Write(name + "/sticky/page.htm.Bak", "root's");
    for (const char* mine :
         {"", "/own.htm", "/readonly.htm", "/locked/page.htm", "/sticky/page.htm"}) {
      ASSERT_EQ(chown((site + mine).c_str(), 65534, 65534), 0) << mine;
    }
    chmod((site + "/readonly.htm").c_str(), 0444);
    chmod((site + "/others.htm").c_str(), 0666);
    chmod((site + "/locked/page.htm").c_str(), 0666);
    chmod((site + "/sticky").c_str(), 01777);
    const std::string options = backups ? "-rb" : "-r";
    const ProgramResult dry = RunAsNobody({"encode-folder", site, options + "n", "--json"});
    ExpectDryRunAsRun(dry, RunAsNobody({"encode-folder", site, options, "--json"}));
    const JsonRun planned = Parse(dry.out);
    const auto remark = [&](const char* name) {
      return planned.rows.at(site + name).Str("remark");
    };
    EXPECT_EQ(remark("/own.htm"), "");
    EXPECT_EQ(remark("/readonly.htm"), "没有权限");
    EXPECT_EQ(remark("/others.htm"), "所有者已改变");
    EXPECT_EQ(remark("/locked/page.htm"), backups ? "备份文件失败" : "没有权限");
    EXPECT_EQ(remark("/sticky/page.htm"), backups ? "备份文件失败" : "");
  }
}

// A read-only mount: the dry run says what the run says, "备份文件失败" (the backup cannot be
// made: read-only file system) with backups, and "只读文件系统" without; a restore alike.
TEST(DryRun, OnAReadOnlyMountItSaysWhatTheRunWill) {
  TempTree tree;
  tree.Write("site/index.htm", kPage);
  tree.Write("site/news/a.htm", kGbkPage);
  tree.Write("site/news/a.htm.Bak", kGbkPage);
  const Text site = tree / "site", view = tree.MakeFolder("view");
  if (geteuid() != 0 || mount(site.c_str(), view.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "needs to mount a folder";
  }
  if (mount(nullptr, view.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    umount(view.c_str());
    GTEST_SKIP() << "needs to mount a folder read-only";
  }
  std::vector<std::pair<ProgramResult, ProgramResult>> runs;
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"encode-folder", view, "-rb", "--json"},
                                             {"encode-folder", view, "-r", "--json"},
                                             {"backups", view, "-r", "--restore", "--json"},
                                             {"backups", view, "-r", "--delete", "--json"}}) {
    std::vector<std::string> dry = arguments;
    dry.push_back("-n");
    const ProgramResult planned = RunProgram(dry);
    runs.emplace_back(planned, RunProgram(arguments));
  }
  umount(view.c_str());
  for (const auto& [dry, run] : runs) ExpectDryRunAsRun(dry, run);
  const JsonRun withBackups = Parse(runs[0].first.out);
  EXPECT_EQ(withBackups.rows.at(view + "/index.htm").Str("remark"), "备份文件失败");
  EXPECT_EQ(withBackups.rows.at(view + "/index.htm").Str("reason"),
            "the backup copy could not be made: read-only file system");
  EXPECT_EQ(Parse(runs[1].first.out).rows.at(view + "/index.htm").Str("remark"), "只读文件系统");
  EXPECT_EQ(Parse(runs[2].first.out).rows.at(view + "/news/a.htm.Bak").Str("remark"),
            "只读文件系统");
}

// A dry run moves no access time and makes no event of a write, an attribute change, a new
// or a removed name for a watcher (inotifywait) of the tree.
TEST(DryRun, ChangesNothingAWatcherCouldSee) {
  TempTree tree;
  const Text site = tree / "site";
  tree.Write("site/index.htm", kPage);
  tree.Write("site/gbk.htm", kGbkPage);
  tree.Write("site/sub/a.htm", Encoded(kPage));
  tree.Write("site/sub/a.htm.Bak", kPage);
  tree.Write("site/sub/deep/b.html", kPage);
  std::vector<Text> entries = {site};
  std::vector<Text> folders = {site};
  for (const auto& entry : fs::recursive_directory_iterator(site)) {
    entries.push_back(entry.path().string());
    if (entry.is_directory()) folders.push_back(entry.path().string());
  }
  // Each was last read before it was last changed, so that a read would move its access time
  // even on a relatime mount.
  std::map<Text, timespec> accessed;
  for (const Text& path : entries) {
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    const timespec times[2] = {{info.st_mtim.tv_sec - 3600, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    accessed[path] = info.st_atim;
  }
  const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watcher, 0);
  constexpr std::uint32_t kSeen = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                  IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
  for (const Text& folder : folders)
    ASSERT_GE(inotify_add_watch(watcher, folder.c_str(), kSeen), 0);

  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"encode-folder", site, "-rbn"},
           {"decode-folder", site, "-rbn", "--json"},
           {"encode-folder", site, "-rn", "--output", tree / "out"},
           {"backups", site, "-rn", "--restore", "--delete"}}) {
    const ProgramResult dry = RunProgram(arguments);
    EXPECT_NE(dry.out, "") << testing::PrintToString(arguments) << dry.err;
  }
  // The program has ended: whatever it did is queued.
  alignas(inotify_event) char buffer[4096];
  const ssize_t got = read(watcher, buffer, sizeof buffer);
  std::string events;
  for (ssize_t at = 0; at < got;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
    events += std::to_string(event->mask) + " " + (event->len > 0 ? event->name : "") + "\n";
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  close(watcher);
  EXPECT_LT(got, 0) << events;
  EXPECT_EQ(errno, EAGAIN);
  for (const Text& path : entries) {
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_atim.tv_sec, accessed.at(path).tv_sec) << path;
    EXPECT_EQ(info.st_atim.tv_nsec, accessed.at(path).tv_nsec) << path;
  }
  EXPECT_FALSE(fs::exists(tree / "out"));
}

// A page that already was a protected page, encoded again without --skip-protected: its row
// says so in the run and in the dry run, the summary counts such pages and names
// --skip-protected, which then leaves them alone.
TEST(DryRun, APageProtectedAgainIsToldAndCounted) {
  TempTree tree;
  const Text site = tree / "site";
  tree.Write("site/index.htm", Encoded(kPage));
  tree.Write("site/news/a.htm", Encoded(kGbkPage));
  tree.Write("site/news/plain.htm", kPage);
  const ProgramResult dry = RunProgram({"encode-folder", site, "-rn", "--json"});
  const ProgramResult dryLines = RunProgram({"encode-folder", site, "-rn"});
  const ProgramResult run = RunProgram({"encode-folder", site, "-r", "--json"});
  ExpectDryRunAsRun(dry, run);
  EXPECT_EQ(run.status, 0);
  const JsonRun done = Parse(run.out);
  EXPECT_EQ(done.rows.at(site + "/index.htm").Str("remark"), "已是加密网页,再次加密");
  EXPECT_EQ(done.rows.at(site + "/index.htm").Str("reason"),
            "the page already was a protected page and was protected again");
  EXPECT_TRUE(done.rows.at(site + "/news/a.htm").Bool("alreadyProtected"));
  EXPECT_FALSE(done.rows.at(site + "/news/plain.htm").Has("alreadyProtected"));
  EXPECT_EQ(done.summary.Int("alreadyProtected"), 2);
  EXPECT_NE(dryLines.out.find(site + "/index.htm\tdone\t已是加密网页,再次加密\n"),
            std::string::npos)
      << dryLines.out;
  // Said on standard error where no summary is shown, and in the summary where one is.
  for (const ProgramResult& said : {dry, dryLines, run}) {
    EXPECT_NE(said.err.find("2 pages already"), std::string::npos) << said.err;
    EXPECT_NE(said.err.find("--skip-protected"), std::string::npos) << said.err;
  }
  tree.Write("site/index.htm", Encoded(kPage));
  const ProgramResult verbose = RunProgram({"encode-folder", site, "-rv"});
  EXPECT_NE(verbose.err.find("mirvane-cli: 3 files, 3 succeeded, 0 failed; 3 pages already were "
                             "protected pages and are now protected twice (--skip-protected "
                             "leaves such pages alone)\n"),
            std::string::npos)
      << verbose.err;
  const ProgramResult row = RunProgram({"encode-folder", site, "--json", "-q"});
  EXPECT_EQ(row.err, "");
  const ProgramResult skipped = RunProgram({"encode-folder", site, "-r", "--skip-protected"});
  EXPECT_EQ(skipped.err, "");
  EXPECT_EQ(skipped.out.find("已是加密网页"), std::string::npos) << skipped.out;
}

// With --output the dry run treats the links named like pages as the run does: made again as
// links there, or with --skip-links passed over.
TEST(DryRun, WithAnOutputFolderLinksAreListedAsTheRunTreatsThem) {
  TempTree tree;
  const Text site = tree / "site";
  tree.Write("site/index.htm.en", kPage);
  tree.Write("site/real.htm", kPage);
  fs::create_symlink("index.htm.en", site + "/index.htm");
  for (const bool skipLinks : {false, true}) {
    SCOPED_TRACE(skipLinks ? "--skip-links" : "links copied");
    const Text out = tree / (skipLinks ? "skipped" : "copied");
    std::vector<std::string> arguments = {"encode-folder", site, "-o", out};
    if (skipLinks) arguments.push_back("--skip-links");
    std::vector<std::string> dry = arguments;
    dry.push_back("-n");
    const ProgramResult lines = RunProgram(dry);
    EXPECT_EQ(lines.status, 0) << lines.err;
    EXPECT_EQ(lines.out, "1\t" + site + "/index.htm\t" + out + "/index.htm\t" +
                             (skipLinks ? "skip\t符号链接,跳过" : "done\t符号链接,已复制为链接") +
                             "\n2\t" + site + "/real.htm\t" + out + "/real.htm\n");
    dry.push_back("--json");
    const JsonRun planned = Parse(RunProgram(dry).out);
    arguments.push_back("--json");
    const JsonRun done = Parse(RunProgram(arguments).out);
    for (const char* name : {"/index.htm", "/real.htm"}) {
      SCOPED_TRACE(name);
      const JsonObject &plan = planned.rows.at(site + name), &row = done.rows.at(site + name);
      for (const char* key : {"status", "remark", "linkTarget", "output"}) {
        EXPECT_EQ(plan.Str(key), row.Str(key)) << key;
      }
      EXPECT_EQ(plan.Bool("skipped"), row.Bool("skipped"));
    }
    EXPECT_EQ(fs::is_symlink(out + "/index.htm"), !skipLinks);
  }
}

}  // namespace
}  // namespace mirvane
