// Two jobs never work in one folder, as users meet them: mirvane-cli run by another user while
// /proc hides one user's processes from the other, on a bind mount of a held folder's
// subfolder, and beside a stranger's lock held through a set-user-ID root program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/FolderFiles.h"
#include "tests/cli/ProgramRunner.h"
#include "tests/support/Files.h"
#include "tests/support/OtherUsers.h"

namespace mirvane {
namespace {

using test::Become;
using test::InChild;
using test::kNoNamespaces;
using test::kRoot;
using test::ReadBytes;
using test::Shown;
using test::TempTree;
using test::User;
using test::Who;
namespace fs = std::filesystem;

const Text kPage = "<html><body><p>page</p></body></html>\r\n";
const Text kBusy = "该目录正在被另一个操作处理,请稍后再试!";

// Every file below root by relative path, with its bytes.
std::map<Text, Text> Files(const Text& root) {
  std::map<Text, Text> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root)] = ReadBytes(entry.path());
  }
  return files;
}

// Runs mirvane-cli with the arguments as who, from this process (which may be a child in
// namespaces of its own), its standard error to errPath; its exit status, -1 when it did not
// exit.
int RunAs(const Who& who, const std::vector<std::string>& arguments, const std::string& errPath) {
  std::vector<std::string> argv = {MIRVANE_CLI_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env = test::ProgramEnvironment();
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int null = open("/dev/null", O_RDWR);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (null < 0 || err < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(err, 2) < 0 ||
        !Become(who)) {
      _exit(126);
    }
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A process of its own that holds the folder as a running job does (or, with flockOnly, only
// takes a flock on it), as who, until the object goes.
class Holder {
 public:
  Holder(const Who& who, const std::string& folder, bool flockOnly = false) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      char ok = Become(who) ? 1 : 0;
      std::shared_ptr<FolderLock> lock;
      if (flockOnly) {
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) ok = 0;
      } else {
        FolderLock::State state;
        std::error_code error;
        lock = FolderLock::Take(folder, state, error);
        if (!lock) ok = 0;
      }
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char ok = 0;
    ok_ = read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);
  }
  ~Holder() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return ok_; }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

class FolderHolds : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to be other users and mount";
    ASSERT_EQ(chmod(tree.root().c_str(), 0755), 0);
    err = tree / "err";
  }
  // What the last run wrote to its standard error.
  Text Said() const { return ReadBytes(err); }

  TempTree tree;
  std::string err;
};

// Two users of one group share a site; /proc is mounted hidepid=2, so that neither can look at
// the other's processes. While one user's job runs on the site, the other's on it or on a
// folder of it is refused and changes nothing; once it is over, the other's runs.
TEST_F(FolderHolds, TwoUsersJobsOnASharedTreeDoNotMeetWhenProcIsHidden) {
  constexpr gid_t kSiteGroup = 4245;
  const Who first = User(40011, 40011, {kSiteGroup});
  const Who second = User(40012, 40012, {kSiteGroup});
  for (const char* page : {"site/index.htm", "site/news/a.htm", "site/news/b.htm"}) {
    tree.Write(page, kPage);
  }
  for (const char* path : {"site", "site/news"}) {
    ASSERT_EQ(chown((tree / path).c_str(), first.user, kSiteGroup), 0);
    ASSERT_EQ(chmod((tree / path).c_str(), 02775), 0);
  }
  for (const char* path : {"site/index.htm", "site/news/a.htm", "site/news/b.htm"}) {
    ASSERT_EQ(chown((tree / path).c_str(), first.user, kSiteGroup), 0);
    ASSERT_EQ(chmod((tree / path).c_str(), 0664), 0);
  }
  const auto before = Files(tree / "site");
  const int status = InChild(
      [&] {
        auto job = std::make_unique<Holder>(first, tree / "site");
        if (!job->ok()) return 1;
        if (RunAs(second, {"encode-folder", tree / "site", "-r"}, err) != 2 ||
            Said().find(Shown(kBusy)) == Text::npos) {
          return 2;
        }
        if (RunAs(second, {"encode-folder", tree / "site/news"}, err) != 2) return 3;
        job.reset();
        if (RunAs(second, {"encode-folder", tree / "site", "-r"}, err) != 0) return 4;
        return 0;
      },
      true, "hidepid=2");
  if (status == kNoNamespaces) GTEST_SKIP() << "no PID namespace or /proc of its own here";
  EXPECT_EQ(status, 0) << "1: the first user's job could not hold the site, 2: the second's "
                          "job on it was not refused, 3: nor below it, 4: the second's job did "
                          "not run once the first was over\n"
                       << Said();
  // The two refused runs changed nothing, the last one protected every page once.
  const auto after = Files(tree / "site");
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [path, bytes] : after) EXPECT_NE(bytes, before.at(path)) << path;
}

// A bind mount shows a subfolder of a held folder somewhere else: a job there is refused and
// changes nothing; without the hold it runs.
TEST_F(FolderHolds, AJobOnABindMountOfAHeldFoldersSubfolderIsRefused) {
  tree.Write("site/sub/a.htm", kPage);
  tree.Write("site/sub/deep/b.htm", kPage);
  tree.MakeFolder("view");
  const auto before = Files(tree / "site");
  const int status = InChild(
      [&] {
        if (mount((tree / "site/sub").c_str(), (tree / "view").c_str(), nullptr, MS_BIND,
                  nullptr) != 0) {
          return 1;
        }
        {
          const Holder job(kRoot, tree / "site");
          if (!job.ok()) return 1;
          if (RunAs(kRoot, {"encode-folder", tree / "view", "--recursive"}, err) != 2 ||
              Said().find(Shown(kBusy)) == Text::npos) {
            return 2;
          }
        }
        if (Files(tree / "site") != before) return 3;
        if (RunAs(kRoot, {"encode-folder", tree / "view", "--recursive"}, err) != 0) return 4;
        return 0;
      },
      true);
  if (status == kNoNamespaces) GTEST_SKIP() << "no mount table of its own here";
  EXPECT_EQ(status, 0) << "1: could not be set up, 2: the job on the bind mount was not "
                          "refused, 3: it changed pages, 4: it did not run without the hold\n"
                       << Said();
  EXPECT_NE(ReadBytes(tree / "site/sub/deep/b.htm"), kPage);
}

// A user who may only read a site takes a flock on it and runs a set-user-ID root program
// that waits: root's job on the site still runs.
TEST_F(FolderHolds, AStrangersLockHeldThroughASetUserIdProgramHoldsNoJobBack) {
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  tree.Write("site/index.htm", kPage);
  ASSERT_EQ(chmod((tree / "site").c_str(), 0755), 0);
  Who setUidRoot = User(nobody->pw_uid, nobody->pw_gid);
  setUidRoot.effective = 0;
  const Holder stranger(setUidRoot, tree / "site", true);
  ASSERT_TRUE(stranger.ok());
  EXPECT_EQ(RunAs(kRoot, {"encode-folder", tree / "site"}, err), 0) << Said();
  EXPECT_NE(ReadBytes(tree / "site/index.htm"), kPage);
}

}  // namespace
}  // namespace mirvane
