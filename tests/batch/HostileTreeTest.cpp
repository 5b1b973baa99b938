// Folder jobs on trees that someone else filled: links, swapped names, foreign backups,
// metadata, folders and files that the job may not touch.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "batch/Jobs.h"
#include "batch/Walk.h"
#include "tests/support/Files.h"
#include "tests/support/RecordingSink.h"

namespace mirvane {
namespace {

using test::Exists;
using test::ReadBytes;
using test::RecordingSink;
using test::TempTree;

const Text kDone = "完成";
const Text kFailed = "失败";
const Text kPage = "<html><body>page</body></html>\r\n";

bool IsLink(const Text& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

enum class Job { kEncodeWithBackups, kDecode, kRestoreAndDelete };

void RunJob(Job job, const Text& folder, RecordingSink& sink) {
  LineList a, b;
  switch (job) {
    case Job::kEncodeWithBackups:
      EncodeFolderFiles(FolderJobOptions{folder, true, true}, a, b, sink);
      break;
    case Job::kDecode:
      DecodeFolderFiles(FolderJobOptions{folder, false, true}, a, b, sink);
      break;
    case Job::kRestoreAndDelete:
      OperateBackupFiles({folder, true, true, true}, sink);
      break;
  }
}

// Each tree is built in "site/" beside "outside/"; the job runs on "site/". Every file
// outside the site must keep its bytes, and every listed row must read as given.
struct HostileCase {
  const char* what;
  Job job;
  std::function<void(const TempTree&)> build;
  std::vector<std::tuple<Text, Text, Text>> rows;  // site path, status, remark
  std::vector<std::pair<Text, Text>> files;        // path under the tree, bytes ("" = absent)
};

void Link(const TempTree& tree, const Text& target, const Text& name) {
  ASSERT_EQ(symlink(target.c_str(), (tree / name).c_str()), 0) << name;
}

TEST(HostileTrees, LinksAndForeignBackupsAreNeverFollowedOrTouched) {
  const std::vector<HostileCase> cases = {
      {"a page that links out of the tree",
       Job::kEncodeWithBackups,
       [](const TempTree& t) { Link(t, t / "outside/secret", "site/x.htm"); },
       {{"x.htm", kFailed, "符号链接未处理"}},
       {{"outside/secret", "secret"}, {"site/x.htm.Bak", ""}}},
      {"a backup name that links out of the tree",
       Job::kEncodeWithBackups,
       [](const TempTree& t) {
         t.Write("site/a.htm", kPage);
         Link(t, t / "outside/v.txt", "site/a.htm.Bak");
       },
       {{"a.htm", kFailed, "备份文件失败"}},
       {{"outside/v.txt", "victim"}, {"site/a.htm", kPage}}},
      {"a backup name taken by a pipe",
       Job::kEncodeWithBackups,
       [](const TempTree& t) {
         t.Write("site/a.htm", kPage);
         ASSERT_EQ(mkfifo((t / "site/a.htm.Bak").c_str(), 0600), 0);
       },
       {{"a.htm", kFailed, "备份文件失败"}},
       {{"site/a.htm", kPage}}},
      {"a page that links to another page",
       Job::kEncodeWithBackups,
       [](const TempTree& t) {
         t.Write("site/home.htm", kPage);
         Link(t, "home.htm", "site/index.htm");
       },
       {{"home.htm", kDone, ""}, {"index.htm", kFailed, "符号链接未处理"}},
       {{"site/home.htm.Bak", kPage}, {"site/index.htm.Bak", ""}}},
      {"a folder that links out of the tree",
       Job::kDecode,
       [](const TempTree& t) {
         Link(t, t / "outside", "site/sub");
         t.Write("site/plain.htm", kPage);
       },
       {{"plain.htm", kFailed, "不是加密网页"}},
       {{"outside/page.htm", kPage}, {"site/plain.htm", kPage}}},
      {"a pipe named like a page",
       Job::kDecode,
       [](const TempTree& t) { ASSERT_EQ(mkfifo((t / "site/p.htm").c_str(), 0600), 0); },
       {{"p.htm", kFailed, "不是普通文件"}},
       {}},
      {"a backup that links to a private file",
       Job::kRestoreAndDelete,
       [](const TempTree& t) { Link(t, t / "outside/secret", "site/x.htm.Bak"); },
       {{"x.htm.Bak", kFailed, "符号链接未处理"}},
       {{"outside/secret", "secret"}, {"site/x.htm", ""}}},
      {"a page that links out, restored from a real backup",
       Job::kRestoreAndDelete,
       [](const TempTree& t) {
         Link(t, t / "outside/v.txt", "site/y.htm");
         t.Write("site/y.htm.Bak", "backup");
       },
       {{"y.htm.Bak", kFailed, "符号链接未处理"}},
       {{"outside/v.txt", "victim"}, {"site/y.htm.Bak", "backup"}}},
      {"backups that are none of the program's",
       Job::kRestoreAndDelete,
       [](const TempTree& t) {
         t.Write("site/config.php.bak", "<?php old");
         t.Write("site/config.php", "<?php new");
         t.Write("site/db.sql.BAK", "dump");
         t.Write("site/index.html.BAK", "index before");
       },
       {{"index.html.BAK", kDone, ""}},
       {{"site/config.php", "<?php new"},
        {"site/config.php.bak", "<?php old"},
        {"site/db.sql.BAK", "dump"},
        {"site/index.html", "index before"},
        {"site/index.html.BAK", ""}}},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    tree.Write("outside/secret", "secret");
    tree.Write("outside/v.txt", "victim");
    tree.Write("outside/page.htm", kPage);
    tree.MakeFolder("site");
    c.build(tree);
    RecordingSink sink;
    RunJob(c.job, tree / "site", sink);
    ASSERT_EQ(sink.rows().size(), c.rows.size());
    FileCount = 0;
    if (c.job == Job::kRestoreAndDelete) {
      CountBackupFiles(tree / "site", true);
    } else {
      CountHtmlFiles(tree / "site", true);
    }
    for (const auto& [name, status, remark] : c.rows) {
      const ResultRow row = sink.RowFor(tree / "site/" + name);
      EXPECT_EQ(row.status, status) << name;
      EXPECT_EQ(row.remark, remark) << name;
      EXPECT_EQ(row.reason.empty(), status == kDone) << name;
      EXPECT_EQ(row.path, tree / "site/" + name);
    }
    for (const auto& [name, bytes] : c.files) {
      if (bytes.empty()) {
        EXPECT_FALSE(Exists(tree / name)) << name;
      } else {
        EXPECT_EQ(ReadBytes(tree / name), bytes) << name;
      }
    }
    EXPECT_EQ(ReadBytes(tree / "outside/secret"), "secret");
    EXPECT_EQ(ReadBytes(tree / "outside/v.txt"), "victim");
    EXPECT_EQ(ReadBytes(tree / "outside/page.htm"), kPage);
    // The counting pass meets what the job reported; when a rewrite added no file, exactly.
    if (c.job != Job::kRestoreAndDelete) {
      EXPECT_EQ(FileCount, static_cast<int>(c.rows.size()));
    }
  }
}

// A pipe named like a page is not opened by a restore: a writer blocked on it stays blocked,
// and the backup stays too.
TEST(HostileTrees, ARestoreOpensNoPipeNamedLikeThePage) {
  TempTree tree;
  const Text pipePath = tree / "p.htm";
  ASSERT_EQ(mkfifo(pipePath.c_str(), 0600), 0);
  tree.Write("p.htm.Bak", "backup");
  std::atomic<bool> released{false};
  std::thread writer([&] {
    const int fd = open(pipePath.c_str(), O_WRONLY | O_CLOEXEC);  // waits for a reader
    released = true;
    if (fd >= 0) close(fd);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  RecordingSink sink;
  OperateBackupFiles({tree.root(), true, true, false}, sink);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(released);
  const ResultRow row = sink.RowFor(tree / "p.htm.Bak");
  EXPECT_EQ(row.status, kFailed);
  EXPECT_EQ(row.remark, "不是普通文件");
  EXPECT_EQ(ReadBytes(tree / "p.htm.Bak"), "backup");
  // Lets the writer go.
  const int reader = open(pipePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  if (reader >= 0) close(reader);
  struct stat info;
  ASSERT_EQ(lstat(pipePath.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Names swapped for links between the listing and the action: the action finds the link
// and leaves it, and a folder swapped for a link is reported and never entered.
TEST(HostileTrees, NamesSwappedForLinksDuringTheRunAreNotFollowed) {
  TempTree tree;
  tree.Write("outside/page.htm", kPage);
  tree.Write("outside/secret", "secret");
  tree.Write("site/a.htm", kPage);
  tree.Write("site/b.htm", kPage);
  tree.Write("site/sub/c.htm", kPage);
  SetWalkHookForTests([&](const Text& path) {
    auto swap = [&](const Text& name, const Text& target) {
      if (path != tree / name) return;
      std::filesystem::remove_all(path);
      ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    };
    swap("site/b.htm", tree / "outside/secret");
    swap("site/sub", tree / "outside");
  });
  RecordingSink sink;
  RunJob(Job::kEncodeWithBackups, tree / "site", sink);
  SetWalkHookForTests(nullptr);
  ASSERT_EQ(sink.rows().size(), 3u);
  EXPECT_EQ(sink.RowFor(tree / "site/a.htm").status, kDone);
  EXPECT_EQ(sink.RowFor(tree / "site/b.htm").remark, "符号链接未处理");
  const ResultRow folder = sink.RowFor(tree / "site/sub");
  EXPECT_EQ(folder.status, kFailed);
  EXPECT_EQ(folder.remark, "符号链接未处理");
  EXPECT_TRUE(IsLink(tree / "site/b.htm"));
  EXPECT_FALSE(Exists(tree / "site/b.htm.Bak"));
  EXPECT_EQ(ReadBytes(tree / "outside/secret"), "secret");
  EXPECT_EQ(ReadBytes(tree / "outside/page.htm"), kPage);
  EXPECT_FALSE(Exists(tree / "outside/page.htm.Bak"));
}

std::string Attribute(const Text& path, const char* name) {
  char value[64];
  const ssize_t size = lgetxattr(path.c_str(), name, value, sizeof value);
  return size < 0 ? "<none>" : std::string(value, static_cast<std::size_t>(size));
}

// As root: a page of another user keeps its owner, group, mode and attributes, and its
// backup gets them too; a restored page keeps its own and gains no permission.
TEST(HostileTrees, PagesAndBackupsKeepModeOwnerAndAttributes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  TempTree tree;
  const Text page = tree.Write("secret.htm", kPage);
  ASSERT_EQ(chown(page.c_str(), 1234, 5678), 0);
  ASSERT_EQ(chmod(page.c_str(), 0600), 0);
  ASSERT_EQ(lsetxattr(page.c_str(), "user.tag", "v", 1, 0), 0);
  RecordingSink sink;
  RunJob(Job::kEncodeWithBackups, tree.root(), sink);
  ASSERT_EQ(sink.RowFor(page).status, kDone);
  for (const Text& path : {page, page + ".Bak"}) {
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << path;
    EXPECT_EQ(info.st_uid, 1234u) << path;
    EXPECT_EQ(info.st_gid, 5678u) << path;
    EXPECT_EQ(Attribute(path, "user.tag"), "v") << path;
  }
  EXPECT_EQ(ReadBytes(page + ".Bak"), kPage);
  // The backup lost its group read; the restored page does not gain what it lacks.
  ASSERT_EQ(chmod(page.c_str(), 0640), 0);
  RecordingSink restore;
  OperateBackupFiles({tree.root(), true, false, false}, restore);
  ASSERT_EQ(restore.RowFor(page + ".Bak").status, kDone);
  struct stat info;
  ASSERT_EQ(lstat(page.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_uid, 1234u);
  EXPECT_EQ(ReadBytes(page), kPage);
  // A backup more open than its page opens nothing: the page keeps its own bits.
  ASSERT_EQ(chmod((page + ".Bak").c_str(), 0644), 0);
  ASSERT_EQ(chmod(page.c_str(), 0600), 0);
  RecordingSink again;
  OperateBackupFiles({tree.root(), true, false, false}, again);
  ASSERT_EQ(again.RowFor(page + ".Bak").status, kDone);
  ASSERT_EQ(lstat(page.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// The rows that a job made in a child process that runs as the user "nobody", as
// "status|remark|path" lines.
// With withReason, each line ends with "|" and the row's English reason.
std::vector<Text> RowsAsNobody(const std::function<void(RecordingSink&)>& job,
                               bool withReason = false) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    RecordingSink sink;
    job(sink);
    std::string out;
    for (const ResultRow& row : sink.rows())
      out += row.status + "|" + row.remark + "|" + row.path +
             (withReason ? "|" + row.reason : Text()) + "\n";
    if (write(pipeFds[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) _exit(4);
    _exit(0);
  }
  close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<Text> rows;
  std::istringstream lines(text);
  for (Text line; std::getline(lines, line);) rows.push_back(line);
  return rows;
}

// Run as an ordinary user: a folder that cannot be listed and a backup that cannot be
// deleted each get a failed row with the reason; the job goes on around them.
TEST(HostileTrees, UnlistableFoldersAndFailedDeletesAreReported) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set up another user's tree";
  TempTree tree;
  tree.Write("a.htm", kPage);
  tree.Write("locked/b.htm", kPage);
  tree.Write("z.htm", kPage);
  // A folder where anyone may create, but only a file's owner may remove it.
  tree.Write("shared/c.htm.Bak", "c before");
  tree.Write("shared/c.htm", "c now");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root())) {
    ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(chown(tree.root().c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod((tree / "locked").c_str(), 0), 0);
  ASSERT_EQ(chown((tree / "shared").c_str(), 0, 0), 0);
  ASSERT_EQ(chmod((tree / "shared").c_str(), 01777), 0);
  ASSERT_EQ(chown((tree / "shared/c.htm.Bak").c_str(), 0, 0), 0);

  const auto encoded = RowsAsNobody([&](RecordingSink& sink) {
    LineList a, b;
    EncodeFolderFiles(FolderJobOptions{tree.root(), false, true}, a, b, sink);
  });
  EXPECT_EQ(encoded,
            (std::vector<Text>{"完成||" + tree / "a.htm", "失败|没有权限|" + tree / "locked",
                               "完成||" + tree / "shared/c.htm", "完成||" + tree / "z.htm"}));
  const auto restored = RowsAsNobody(
      [&](RecordingSink& sink) { OperateBackupFiles({tree.root(), true, true, true}, sink); }, true);
  EXPECT_EQ(
      restored,
      (std::vector<Text>{"失败|没有权限|" + tree / "locked" + "|permission denied",
                         "失败|没有权限|" + tree / "shared/c.htm.Bak" +
                             "|permission denied: restored, but the backup could not be deleted"}));
  EXPECT_EQ(ReadBytes(tree / "shared/c.htm"), "c before");  // restored, then not deleted
  EXPECT_EQ(ReadBytes(tree / "shared/c.htm.Bak"), "c before");
  chmod((tree / "locked").c_str(), 0755);
}

// A page too large to be held in memory fails with the reason and still shows its own time,
// as every failed row does; a page and a backup alike. Run in a child whose address space is
// limited, so that the test asks the system for nothing large.
TEST(HostileTrees, APageTooLargeToHoldFailsWithItsOwnTime) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer cannot run with a limited address space";
#endif
  TempTree tree;
  for (const char* name : {"huge.htm", "huge2.htm.Bak"}) {
    const Text path = tree.Write(name, "");
    ASSERT_EQ(truncate(path.c_str(), off_t{16} << 30), 0);  // sparse: takes no disk
    test::SetModificationTime(path, 1700000000);
  }
  const auto rows = [&](const std::function<void(RecordingSink&)>& job) {
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(pipeFds[0]);
      const rlimit limit{rlim_t{4} << 30, rlim_t{4} << 30};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
      RecordingSink sink;
      job(sink);
      std::string out;
      for (const ResultRow& row : sink.rows())
        out += row.status + "|" + row.remark + "|" + row.date + "\n";
      _exit(write(pipeFds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 4);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return text;
  };
  const Text date = MakeResultRow(tree / "huge.htm", false, "", std::time_t{1700000000}).date;
  ASSERT_FALSE(date.empty());
  EXPECT_EQ(rows([&](RecordingSink& sink) { RunJob(Job::kEncodeWithBackups, tree.root(), sink); }),
            "失败|内存不足|" + date + "\n");
  EXPECT_EQ(rows([&](RecordingSink& sink) { RunJob(Job::kRestoreAndDelete, tree.root(), sink); }),
            "失败|内存不足|" + date + "\n");
  EXPECT_FALSE(Exists(tree / "huge.htm.Bak"));
  EXPECT_FALSE(Exists(tree / "huge2.htm"));
}

// A tree deeper than a path can name is walked to its bottom, relative to its folders.
TEST(HostileTrees, TreesDeeperThanAPathCanNameAreWalkedToTheBottom) {
  TempTree tree;
  const Text name(200, 'd');
  int top = open(tree.root().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(top, 0);
  int folder = dup(top);
  for (int level = 0; level < 30; ++level) {  // 30 * 201 bytes: past PATH_MAX
    ASSERT_EQ(mkdirat(folder, name.c_str(), 0755), 0);
    const int next = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(folder);
    folder = next;
  }
  const int page = openat(folder, "deep.htm", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(write(page, kPage.data(), kPage.size()), static_cast<ssize_t>(kPage.size()));
  close(page);
  RecordingSink sink;
  RunJob(Job::kEncodeWithBackups, tree.root(), sink);
  ASSERT_EQ(sink.rows().size(), 1u);
  EXPECT_EQ(sink.rows()[0].status, kDone);
  EXPECT_GT(sink.rows()[0].path.size(), 4096u);
  struct stat info;
  EXPECT_EQ(fstatat(folder, "deep.htm.Bak", &info, 0), 0);
  close(folder);
  close(top);
}

// A POSIX ACL as its extended attribute holds it: entries of tag, permissions and id.
struct AclEntry {
  std::uint16_t tag, perm;
  std::uint32_t id;
};
constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10,
                        kOther = 0x20;
constexpr std::uint32_t kNoId = 0xFFFFFFFF;
std::string AclBytes(const std::vector<AclEntry>& entries) {
  std::string bytes("\x02\0\0\0", 4);
  for (const AclEntry& e : entries) {
    for (const std::uint32_t value : {std::uint32_t{e.tag}, std::uint32_t{e.perm}}) {
      bytes += static_cast<char>(value & 0xFF);
      bytes += static_cast<char>(value >> 8);
    }
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((e.id >> shift) & 0xFF);
  }
  return bytes;
}

// Run as an ordinary user on pages of another user that it may write: the new page and its
// backup cannot keep their owner and group, so they give that user's group nothing; the
// named ACL entries stay, and the row says that the owner changed.
TEST(HostileTrees, PagesThatCannotKeepTheirOwnerGiveTheNewGroupNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set up another user's tree";
  TempTree tree;
  const Text acl = tree.Write("acl.htm", kPage);
  const Text plain = tree.Write("plain.htm", kPage);
  const std::string aclBytes = AclBytes({{kUserObj, 6, kNoId},
                                         {kUser, 6, 65534},
                                         {kGroupObj, 4, kNoId},
                                         {kMask, 6, kNoId},
                                         {kOther, 0, kNoId}});
  if (setxattr(acl.c_str(), "system.posix_acl_access", aclBytes.data(), aclBytes.size(), 0) != 0)
    GTEST_SKIP() << "no POSIX ACLs here";
  ASSERT_EQ(chmod(plain.c_str(), 0666), 0);
  for (const Text& page : {acl, plain}) ASSERT_EQ(chown(page.c_str(), 1234, 1234), 0);
  ASSERT_EQ(chown(tree.root().c_str(), 65534, 65534), 0);

  const auto rows = RowsAsNobody(
      [&](RecordingSink& sink) {
        LineList a, b;
        EncodeFolderFiles(FolderJobOptions{tree.root(), true, false}, a, b, sink);
      },
      true);
  const Text said = Text("|") + kOwnerChangedReason;
  EXPECT_EQ(rows, (std::vector<Text>{"完成|所有者已改变|" + acl + said,
                                     "完成|所有者已改变|" + plain + said}));
  for (const Text& path : {acl, acl + ".Bak", plain, plain + ".Bak"}) {
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_uid, 65534u) << path;
    EXPECT_NE(info.st_gid, 1234u) << path;
  }
  for (const Text& path : {plain, plain + ".Bak"}) {
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0606u) << path;
  }
  const std::string emptied = AclBytes({{kUserObj, 6, kNoId},
                                        {kUser, 6, 65534},
                                        {kGroupObj, 0, kNoId},
                                        {kMask, 6, kNoId},
                                        {kOther, 0, kNoId}});
  for (const Text& path : {acl, acl + ".Bak"}) {
    EXPECT_EQ(Attribute(path, "system.posix_acl_access"), emptied) << path;
  }
  EXPECT_EQ(ReadBytes(acl + ".Bak"), kPage);
}

// Sets a file's access and modification times to whole seconds.
void SetTimes(const Text& path, std::time_t accessed, std::time_t modified) {
  const timespec times[2] = {{accessed, 0}, {modified, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}
std::pair<std::time_t, std::time_t> TimesOf(const Text& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return {-1, -1};
  return {info.st_atime, info.st_mtime};
}

TEST(Metadata, BackupsAndRestoredPagesKeepThePagesTimesAndTheRewrittenPageIsNew) {
  TempTree tree;
  const Text page = tree.Write("old.htm", kPage);
  // A page of 2020, last read in 2021: a read would move its access time on.
  constexpr std::time_t kRead = 1610000000, kWritten = 1580000000;
  SetTimes(page, kRead, kWritten);
  RecordingSink encode;
  RunJob(Job::kEncodeWithBackups, tree.root(), encode);
  ASSERT_EQ(encode.RowFor(page).status, kDone);
  EXPECT_EQ(TimesOf(page + ".Bak"), std::make_pair(kRead, kWritten));
  // The protected page is new content: it has a new modification time.
  EXPECT_GT(TimesOf(page).second, kWritten + 1000000);
  RecordingSink restore;
  OperateBackupFiles({tree.root(), true, false, true}, restore);
  ASSERT_EQ(restore.RowFor(page + ".Bak").status, kDone);
  EXPECT_EQ(TimesOf(page), std::make_pair(kRead, kWritten));
  EXPECT_EQ(ReadBytes(page), kPage);
}

}  // namespace
}  // namespace mirvane
