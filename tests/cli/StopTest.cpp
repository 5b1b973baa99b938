// mirvane-cli stopped by a signal, and refused a temporary file: it leaves no partial file,
// no temporary file and no folder in another mode, and its exit status says what happened.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "batch/PageFiles.h"
#include "codec/ProtectedPage.h"
#include "tests/cli/ProgramRunner.h"
#include "tests/support/Files.h"

namespace mirvane {
namespace {

using test::ReadBytes;
using test::TempTree;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts the program with the arguments, its output and errors going to files; with asNobody
// (for a run as root) it runs as the user "nobody" with no other group.
pid_t Start(const std::vector<std::string>& arguments, const Text& outPath, const Text& errPath,
            bool asNobody = false) {
  std::vector<std::string> argv = {MIRVANE_CLI_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env = test::ProgramEnvironment();
  const pid_t child = fork();
  if (child != 0) return child;
  std::vector<char*> argp, envp;
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int in = open("/dev/null", O_RDONLY);
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
    _exit(120);
  if (asNobody && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                   setresuid(65534, 65534, 65534) != 0)) {
    _exit(121);
  }
  execve(argp[0], argp.data(), envp.data());
  _exit(122);
}

int Wait(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Every temporary file left below root.
std::vector<Text> TemporaryFiles(const Text& root) {
  std::vector<Text> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().filename().string().starts_with(".mirvane-")) found.push_back(entry.path());
  }
  return found;
}

// A page that takes a while to encode.
const Text kPage = "<html><body><p>" + Text(64 * 1024, 'x') + "</p></body></html>\r\n";

Text Encoded(const Text& page) {
  TempTree scratch;
  const Text path = scratch.Write("p.htm", page);
  LineList a, b;
  EXPECT_TRUE(EncodeHtmlFile(a, b, path, path));
  return ReadBytes(path);
}

bool WaitFor(const Text& path) {
  for (int i = 0; i < 20000; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// A signal in the middle of a folder job: the page at hand is finished, no other is touched,
// and the run says so with the signal's exit status.
TEST(StopSignals, AJobFinishesItsFileAndStops) {
  const Text encoded = Encoded(kPage);
  struct Case {
    int signal;
    int status;
    const char* name;
  };
  for (const Case& c :
       {Case{SIGINT, 130, "SIGINT"}, Case{SIGTERM, 143, "SIGTERM"}, Case{SIGHUP, 129, "SIGHUP"}}) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    constexpr int kPages = 1500;
    char name[32];
    for (int i = 0; i < kPages; ++i) {
      std::snprintf(name, sizeof name, "site/p%05d.htm", i);
      tree.Write(name, kPage);
    }
    const pid_t job =
        Start({"encode-folder", tree / "site", "--backup"}, tree / "out", tree / "err");
    ASSERT_TRUE(WaitFor(tree / "site/p00000.htm.Bak"));
    kill(job, c.signal);
    EXPECT_EQ(Wait(job), c.status);
    EXPECT_NE(ReadBytes(tree / "err").find(Text("interrupted by ") + c.name), Text::npos)
        << ReadBytes(tree / "err");
    EXPECT_EQ(TemporaryFiles(tree.root()), std::vector<Text>{});
    int done = 0;
    for (int i = 0; i < kPages; ++i) {
      std::snprintf(name, sizeof name, "site/p%05d.htm", i);
      const Text bytes = ReadBytes(tree / name);
      if (bytes == encoded) {
        ++done;
        EXPECT_EQ(ReadBytes(tree / name + ".Bak"), kPage) << name;
      } else {
        EXPECT_EQ(bytes, kPage) << name;
        // A backup with no rewritten page is the page at hand, stopped before its rewrite:
        // none is made, since the page is finished once its backup is.
        EXPECT_FALSE(fs::exists(tree / name + ".Bak")) << name;
      }
    }
    EXPECT_GE(done, 1);
    EXPECT_LT(done, kPages);
  }
}

// Ctrl+C in a pipeline ends the reader too: the run, blocked on a full pipe, is stopped and
// then finds its reader gone. It ends as a stop, with totals that agree with what it says:
// no file failed, and nothing claims one did.
TEST(StopSignals, AStopInAPipelineEndsAsAStop) {
  TempTree tree;
  char name[32];
  for (int i = 0; i < 300; ++i) {
    std::snprintf(name, sizeof name, "site/p%03d.htm", i);
    tree.Write(name, "<p>" + std::to_string(i) + "</p>");
  }
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  // The smallest pipe the system makes: the rows of a few dozen pages fill it.
  const int capacity = fcntl(pipe[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);
  const pid_t job = fork();
  if (job == 0) {
    close(pipe[0]);
    const int err = open((tree / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (err < 0 || dup2(pipe[1], 1) < 0 || dup2(err, 2) < 0) _exit(120);
    std::vector<std::string> argv = {MIRVANE_CLI_PATH, "encode-folder", tree / "site", "-v"};
    std::vector<std::string> env = test::ProgramEnvironment();
    std::vector<char*> argp, envp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(argp[0], argp.data(), envp.data());
    _exit(122);
  }
  close(pipe[1]);
  // The pipe full: the run waits to write a row.
  for (int filled = 0; filled < capacity;) {
    ASSERT_EQ(ioctl(pipe[0], FIONREAD, &filled), 0);
    if (filled < capacity) std::this_thread::sleep_for(1ms);
  }
  kill(job, SIGINT);
  close(pipe[0]);
  EXPECT_EQ(Wait(job), 130);
  const Text err = ReadBytes(tree / "err");
  EXPECT_EQ(err.find("a file failed"), Text::npos) << err;
  EXPECT_NE(err.find(" succeeded, 0 failed\nmirvane-cli: interrupted by SIGINT"), Text::npos) << err;
  EXPECT_EQ(err.find("cannot write"), Text::npos) << err;
  int encoded = 0;
  for (int i = 0; i < 300; ++i) {
    std::snprintf(name, sizeof name, "site/p%03d.htm", i);
    if (ReadBytes(tree / name).starts_with("<!--Mirvane")) ++encoded;
  }
  EXPECT_LT(encoded, 300);
}

// An output tree made from read-only folders: a stop leaves each made folder with its
// source's mode, as the end of a run does.
TEST(StopSignals, AnOutputRunPutsBackTheFoldersModes) {
  TempTree tree;
  char name[32];
  for (int folder = 0; folder < 30; ++folder) {
    for (int i = 0; i < 50; ++i) {
      std::snprintf(name, sizeof name, "site/d%02d/p%02d.htm", folder, i);
      tree.Write(name, kPage);
    }
  }
  for (int folder = 0; folder < 30; ++folder) {
    std::snprintf(name, sizeof name, "site/d%02d", folder);
    ASSERT_EQ(chmod((tree / name).c_str(), 0555), 0);
  }
  const pid_t job =
      Start({"encode-folder", tree / "site", "--recursive", "--output", tree / "copy"},
            tree / "out", tree / "err");
  ASSERT_TRUE(WaitFor(tree / "copy/d00/p00.htm"));
  kill(job, SIGINT);
  EXPECT_EQ(Wait(job), 130);
  EXPECT_EQ(TemporaryFiles(tree.root()), std::vector<Text>{});
  int made = 0;
  for (const auto& entry : fs::directory_iterator(tree / "copy")) {
    struct stat info {};
    ASSERT_EQ(lstat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0555u) << entry.path();
    ++made;
  }
  EXPECT_GE(made, 1);
  EXPECT_LT(made, 30);
  for (int folder = 0; folder < 30; ++folder) {
    std::snprintf(name, sizeof name, "site/d%02d", folder);
    chmod((tree / name).c_str(), 0755);
    std::snprintf(name, sizeof name, "copy/d%02d", folder);
    chmod((tree / name).c_str(), 0755);
  }
}

// A folder that takes no temporary file, with a page that may be written: the single-file
// transform fails, says why, and leaves the page as it was; it never writes it in place.
TEST(SingleFiles, AFolderThatTakesNoTemporaryFileFailsAndKeepsThePage) {
  TempTree tree;
  const Text page = tree.Write("ro/page.htm", kPage);
  const bool root = geteuid() == 0;
  // Root passes every permission check: the run is made as "nobody", who may write the page
  // but not its folder.
  if (root) {
    ASSERT_EQ(chown(page.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(tree.root().c_str(), 0755), 0);
  }
  ASSERT_EQ(chmod(page.c_str(), 0644), 0);
  ASSERT_EQ(chmod((tree / "ro").c_str(), 0555), 0);
  const Text encoded = Encoded(kPage);
  for (const char* command : {"encode", "decode"}) {
    SCOPED_TRACE(command);
    const Text before = Text(command) == "encode" ? kPage : encoded;
    tree.Write("ro/page.htm", before);
    const pid_t run = Start({command, page, page}, tree / "out", tree / "err", root);
    EXPECT_EQ(Wait(run), 1);
    const Text err = ReadBytes(tree / "err");
    EXPECT_NE(err.find("cannot create a temporary file beside \"" + page + "\": Permission denied"),
              Text::npos)
        << err;
    EXPECT_EQ(ReadBytes(page), before);
    EXPECT_EQ(TemporaryFiles(tree / "ro"), std::vector<Text>{});
  }
  chmod((tree / "ro").c_str(), 0755);
}

}  // namespace
}  // namespace mirvane
