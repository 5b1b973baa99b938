/*
 * Exercises atomic writing and copying, removal and the file queries on real files, with a fresh
 * temporary folder for each test. Writes that need a size limit or an unprivileged user run in a
 * forked child, so neither change stays with the test process. The parent then checks the bytes on
 * disk, and where it matters the folder's listing, to show that a failure left nothing behind.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "files/Files.h"
#include "tests/support/Files.h"

using namespace mirvane;
using namespace mirvane::test;
namespace fs = std::filesystem;

namespace {

// Names in the folder, sorted; shows that no temporary file is left behind.
std::vector<std::string> Names(const TempFolder& folder) {
  // Directory iteration has no defined order, so the names are sorted before they are compared
  // with a fixed list.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path()))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs body in a child process, as the unprivileged user "nobody" when the tests run as root
// (root may write everything), and returns what body returned.
bool InChild(bool dropPrivileges, const std::function<bool()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The group goes first, because after setuid the process may no longer change it. Exit code 3
    // is kept for a failed drop.
    if (dropPrivileges && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    // An exception from body counts as false, so it can't unwind into the test runner's copy in
    // the child.
    bool ok = false;
    try {
      ok = body();
    } catch (...) {
    }
    // _exit skips the exit handlers and buffered output that the child inherited from the parent.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  // Without this check a failed drop of privileges would pass for a refused write, which is the
  // result the callers expect.
  EXPECT_NE(WEXITSTATUS(status), 3);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Turns only FileError into false; another kind of exception passes through to the caller.
bool TryWrite(const std::string& path, const std::string& content) {
  try {
    WriteFileAtomically(path, {content});
    return true;
  } catch (const FileError&) {
    return false;
  }
}

}  // namespace

TEST(Files, AtomicWriteReplacesContentKeepsModeAndLeavesNoTemporaryFile) {
  TempFolder folder;
  WriteBytes(folder / "page.htm", "old");
  // Set with chmod after the file exists, so the umask has no part in the mode.
  chmod((folder / "page.htm").c_str(), 0640);
  WriteFileAtomically(folder / "page.htm", {"new ", "content"});
  EXPECT_EQ(ReadBytes(folder / "page.htm"), "new content");
  struct stat info;
  stat((folder / "page.htm").c_str(), &info);
  // The mask removes the file type bits and keeps the permission, set-ID and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  WriteFileAtomically(folder / "fresh.htm", {"x"});
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"fresh.htm", "page.htm"}));
}

TEST(Files, AtomicWriteGoesThroughASymbolicLink) {
  TempFolder folder;
  fs::create_directory(folder / "real");
  WriteBytes(folder / "real/page.htm", "old");
  // The link's text is relative, so it resolves from the folder that holds the link, not from the
  // working directory.
  fs::create_symlink("real/page.htm", folder / "link.htm");
  WriteFileAtomically(folder / "link.htm", {"new"});
  EXPECT_TRUE(fs::is_symlink(folder / "link.htm"));
  EXPECT_EQ(ReadBytes(folder / "real/page.htm"), "new");
}

TEST(Files, FailedWritesLeaveTheTargetAsItWas) {
  TempFolder folder;
  const std::string target = folder / "page.htm";
  WriteBytes(target, "old content");

  // A file-size limit stops the write half-way.
  EXPECT_FALSE(InChild(false, [&] {
    // By default SIGXFSZ would kill the child. Ignored, it lets the write past the limit fail with
    // an error that TryWrite can report.
    signal(SIGXFSZ, SIG_IGN);
    // The content is 1 << 20 = 1048576 bytes, so the limit of 4096 is reached long before its end.
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    return TryWrite(target, std::string(1 << 20, 'n'));
  }));
  // The content cannot be made.
  EXPECT_THROW(WriteFileAtomically(target,
                                   [](const ByteSink& sink) {
                                     // One piece is handed over before the exception, so the
                                     // failure comes after writing has begun.
                                     sink("partial");
                                     throw std::runtime_error("out of content");
                                   }),
               std::runtime_error);
  // Checked once for both failures above: the size limit and the exception.
  EXPECT_EQ(ReadBytes(target), "old content");
  EXPECT_EQ(Names(folder), std::vector<std::string>{"page.htm"});

  // Targets that cannot be written at all.
  fs::create_directory(folder / "sub.htm");
  EXPECT_FALSE(TryWrite(folder / "sub.htm", "x"));
  EXPECT_FALSE(TryWrite(folder / "missing/page.htm", "x"));
  EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST(Files, PermissionsAreNotGotAround) {
  TempFolder folder;
  // With the folder open to everyone, a rename over the file would succeed; only the file's own
  // mode 0444 is left to refuse the write.
  fs::permissions(folder.path(), fs::perms::all);
  const std::string readOnly = folder / "readonly.htm";
  WriteBytes(readOnly, "keep");
  chmod(readOnly.c_str(), 0444);
  EXPECT_FALSE(InChild(true, [&] { return TryWrite(readOnly, "x"); }));
  EXPECT_EQ(ReadBytes(readOnly), "keep");

  // A folder that takes no new file, holding a file that may be written: refused, never
  // written in place (a failure part-way would leave it half new, half old).
  fs::create_directory(folder / "locked");
  const std::string writable = folder / "locked/page.htm";
  WriteBytes(writable, "old content");
  chmod(writable.c_str(), 0666);
  // Mode 0555 lets the folder be listed and entered, but no entry can be added, renamed or removed
  // by an unprivileged user.
  chmod((folder / "locked").c_str(), 0555);
  EXPECT_FALSE(InChild(true, [&] { return TryWrite(writable, "new"); }));
  EXPECT_EQ(ReadBytes(writable), "old content");
  // The count is taken in the parent: page.htm is the single entry, so no temporary file was left.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "locked"), {}), 1);
  EXPECT_FALSE(InChild(true, [&] { return TryWrite(folder / "locked/other.htm", "x"); }));
}

TEST(Files, CopyRemoveTimesAndTests) {
  TempFolder folder;
  // 3 << 20 bytes plus "end" make 3145731, so the size is no round number and a lost tail would
  // show.
  WriteBytes(folder / "a.htm", std::string(3 << 20, 'a') + "end");
  EXPECT_TRUE(CopyFileAtomically(folder / "a.htm", folder / "a.htm.Bak"));
  EXPECT_EQ(ReadBytes(folder / "a.htm.Bak"), ReadBytes(folder / "a.htm"));
  EXPECT_FALSE(CopyFileAtomically(folder / "missing", folder / "b"));
  EXPECT_FALSE(fs::exists(folder / "b"));
  EXPECT_FALSE(CopyFileAtomically(folder / "a.htm", folder / "no/b"));
  // The reading copy hands over exactly the bytes it copied, and nothing when it fails.
  Text copied = "untouched";
  EXPECT_TRUE(CopyFileAtomically(folder / "a.htm", folder / "c.Bak", copied));
  EXPECT_EQ(copied, ReadBytes(folder / "a.htm"));
  EXPECT_EQ(ReadBytes(folder / "c.Bak"), copied);
  // Set back to a marker, so that the check after the two failing copies can tell whether either
  // wrote to it.
  copied = "untouched";
  EXPECT_FALSE(CopyFileAtomically(folder / "a.htm", folder / "no/b", copied));
  // A folder as the source fails as well, and leaves no target.
  EXPECT_FALSE(CopyFileAtomically(folder.path(), folder / "b", copied));
  EXPECT_EQ(copied, "untouched");
  EXPECT_FALSE(fs::exists(folder / "b"));

  EXPECT_TRUE(IsExistingFile(folder / "a.htm"));
  EXPECT_FALSE(IsExistingFile(folder.path()));
  EXPECT_TRUE(IsExistingFolder(folder.path()));
  EXPECT_FALSE(IsExistingFolder(folder / "a.htm"));
  EXPECT_FALSE(IsExistingFile(folder / "missing"));

  EXPECT_TRUE(LastWriteTime(folder / "a.htm").has_value());
  EXPECT_FALSE(LastWriteTime(folder / "missing").has_value());

  EXPECT_TRUE(RemoveFile(folder / "a.htm.Bak"));
  EXPECT_FALSE(IsExistingFile(folder / "a.htm.Bak"));
  // The file is already gone, so a second removal reports false.
  EXPECT_FALSE(RemoveFile(folder / "a.htm.Bak"));
  EXPECT_FALSE(RemoveFile(folder.path()));
}
