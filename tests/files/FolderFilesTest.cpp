#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "files/Closer.h"
#include "files/Files.h"
#include "files/FolderFiles.h"
#include "files/LinkFiles.h"
#include "tests/support/Files.h"
#include "tests/support/InodeFlags.h"
#include "tests/support/OtherUsers.h"

using namespace mirvane;
using namespace mirvane::test;
namespace fs = std::filesystem;

namespace {

FileHandle Open(const std::string& folder) {
  FileHandle handle;
  EXPECT_EQ(OpenFolder(folder, handle), std::error_code());
  return handle;
}

std::string Attribute(const std::string& path, const char* name) {
  char value[256];
  const ssize_t size = lgetxattr(path.c_str(), name, value, sizeof value);
  return size < 0 ? "<none>" : std::string(value, static_cast<std::size_t>(size));
}

bool HasCommand(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Acl(const std::string& path) {
  const std::string command = "getfacl -c -p '" + path + "' 2>/dev/null";
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    pclose(pipe);
  }
  return text;
}

// The temporary files of a folder, by their name.
std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name.starts_with(".mirvane-")) found.push_back(entry.path());
  }
  return found;
}

// A sparse file is copied with its holes as holes: the same bytes and size, and no more
// allocated than its data (a file of terabytes of holes would otherwise fill the disk).
TEST(FolderFiles, ACopyKeepsTheHolesOfASparseFile) {
  TempTree tree;
  const Text from = tree.MakeFolder("from"), to = tree.MakeFolder("to");
  constexpr off_t kSize = off_t{64} << 20;
  for (const Text& name : {Text("middle.bin"), Text("ends-in-hole.bin")}) {
    const Text path = from + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0640);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
    ASSERT_EQ(::pwrite(fd, "middle", 6, kSize / 2), 6);
    if (name == "middle.bin") {
      ASSERT_EQ(::pwrite(fd, "tail", 4, kSize - 4), 4);
    }
    ASSERT_EQ(::ftruncate(fd, kSize), 0);
    ::close(fd);
  }
  FileHandle source, target;
  ASSERT_EQ(OpenFolder(from, source), std::error_code());
  ASSERT_EQ(OpenFolder(to, target), std::error_code());
  for (const Text& name : {Text("middle.bin"), Text("ends-in-hole.bin")}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(CopyFileAt(source.get(), name, target.get()), std::error_code());
    struct stat copied, original;
    ASSERT_EQ(::stat((to + "/" + name).c_str(), &copied), 0);
    ASSERT_EQ(::stat((from + "/" + name).c_str(), &original), 0);
    EXPECT_EQ(copied.st_size, kSize);
    EXPECT_LE(copied.st_blocks, original.st_blocks + 64) << "holes were written as zeros";
    EXPECT_EQ(ReadBytes(to + "/" + name), ReadBytes(from + "/" + name));
    EXPECT_EQ(copied.st_mtim.tv_sec, original.st_mtim.tv_sec);
    EXPECT_EQ(copied.st_mode, original.st_mode);
  }
}

}  // namespace

TEST(FolderFiles, ListsEveryEntryInByteOrderAndTellsItsKindWithoutFollowing) {
  TempFolder folder;
  WriteBytes(folder / "b.htm", "");
  WriteBytes(folder / "B.htm", "");
  WriteBytes(folder / "\xe4\xb8\xad.htm", "");
  WriteBytes(folder / ".hidden", "");
  fs::create_directory(folder / "sub");
  fs::create_directory_symlink("sub", folder / "link");
  ASSERT_EQ(mkfifo((folder / "pipe.htm").c_str(), 0600), 0);
  const FileHandle handle = Open(folder.path());
  std::vector<FolderEntry> entries;
  ASSERT_EQ(ListFolder(handle.get(), entries), std::error_code());
  std::vector<std::pair<std::string, EntryKind>> seen;
  for (const FolderEntry& entry : entries) seen.emplace_back(entry.name, entry.kind);
  const std::vector<std::pair<std::string, EntryKind>> expected = {
      {".hidden", EntryKind::kFile},         {"B.htm", EntryKind::kFile},
      {"b.htm", EntryKind::kFile},           {"link", EntryKind::kLink},
      {"pipe.htm", EntryKind::kOther},       {"sub", EntryKind::kFolder},
      {"\xe4\xb8\xad.htm", EntryKind::kFile}};
  EXPECT_EQ(seen, expected);
}

TEST(FolderFiles, NoServiceFollowsALink) {
  TempFolder folder, outside;
  WriteBytes(outside / "secret", "secret");
  fs::create_directory(outside / "dir");
  fs::create_symlink(outside / "secret", folder / "page.htm");
  fs::create_directory_symlink(outside / "dir", folder / "sub");
  const FileHandle handle = Open(folder.path());
  OpenedFile file;
  EXPECT_EQ(ReadFileAt(handle.get(), "page.htm", true, file), FileErrc::kIsSymbolicLink);
  EXPECT_EQ(ReadFileAt(handle.get(), "page.htm", false, file), FileErrc::kIsSymbolicLink);
  EXPECT_EQ(CheckReplaceableAt(handle.get(), "page.htm"), FileErrc::kIsSymbolicLink);
  FileHandle sub;
  EXPECT_EQ(OpenSubfolder(handle.get(), "sub", sub), FileErrc::kIsSymbolicLink);
  fs::create_directory(folder / "real");
  EXPECT_EQ(CheckReplaceableAt(handle.get(), "real"), FileErrc::kNotRegularFile);
  EXPECT_EQ(CheckReplaceableAt(handle.get(), "missing"), std::error_code());
  // Removing a link removes the link only, also when a descriptor of it is kept.
  EXPECT_EQ(RemoveFileAt(handle.get(), "page.htm"), std::error_code());
  fs::create_symlink(outside / "secret", folder / "page.htm");
  FileHandle held;
  EXPECT_EQ(RemoveFileAt(handle.get(), "page.htm", held), std::error_code());
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "page.htm")));
  EXPECT_EQ(ReadBytes(outside / "secret"), "secret");
}

// The closer closes every descriptor handed to it, more of them than it lets wait at once,
// by the time it goes; a removed file that it held is then freed.
TEST(FolderFiles, TheCloserClosesEveryDescriptorBeforeItGoes) {
  TempFolder folder;
  WriteBytes(folder / "page.htm", "page");
  const FileHandle handle = Open(folder.path());
  std::vector<int> handed;
  {
    FileCloser closer;
    closer.Close(FileHandle());
    for (int i = 0; i < 300; ++i) {
      FileHandle file(::openat(handle.get(), "page.htm", O_RDONLY | O_CLOEXEC));
      ASSERT_TRUE(file);
      handed.push_back(file.get());
      closer.Close(std::move(file));
    }
    FileHandle held;
    ASSERT_EQ(RemoveFileAt(handle.get(), "page.htm", held), std::error_code());
    ASSERT_TRUE(held);
    handed.push_back(held.get());
    closer.Close(std::move(held));
  }
  for (const int fd : handed) EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << fd;
  EXPECT_FALSE(fs::exists(folder / "page.htm"));
}

// Owner, group, mode and attributes of a replaced file, through both kinds of writes: the
// temporary file already has them while its content is written, and keeps 0600 until then.
TEST(FolderFiles, ReplacedFilesKeepModeOwnerAndAttributesFromTheirFirstByte) {
  const bool acl = HasCommand("setfacl") && HasCommand("getfacl");
  for (const bool relative : {true, false}) {
    TempFolder folder;
    const std::string page = folder / "page.htm";
    WriteBytes(page, "old");
    ASSERT_EQ(chown(page.c_str(), 1234, 5678), 0);
    ASSERT_EQ(chmod(page.c_str(), 0640), 0);
    ASSERT_EQ(lsetxattr(page.c_str(), "user.origin", "site", 4, 0), 0);
    if (acl) {
      ASSERT_EQ(std::system(("setfacl -m u:4321:r '" + page + "'").c_str()), 0);
    }
    const std::string aclBefore = Acl(page);
    struct stat during {};
    bool seen = false;
    auto produce = [&](const ByteSink& sink) {
      const auto temporaries = Temporaries(folder.path());
      ASSERT_EQ(temporaries.size(), 1u);
      seen = lstat(temporaries[0].c_str(), &during) == 0;
      EXPECT_EQ(Attribute(temporaries[0], "user.origin"), "site");
      sink("new");
    };
    if (relative) {
      const FileHandle handle = Open(folder.path());
      OpenedFile like;
      ASSERT_EQ(ReadFileAt(handle.get(), "page.htm", true, like), std::error_code());
      EXPECT_EQ(like.bytes, "old");
      std::time_t modified = 0;
      ASSERT_EQ(ReplaceFileAt(handle.get(), "page.htm", like, like.mode, produce, modified),
                std::error_code());
    } else {
      WriteFileAtomically(page, produce);
    }
    ASSERT_TRUE(seen);
    EXPECT_EQ(during.st_mode & 07777, 0640u) << relative;
    EXPECT_EQ(during.st_uid, 1234u);
    EXPECT_EQ(during.st_gid, 5678u);
    struct stat after {};
    ASSERT_EQ(lstat(page.c_str(), &after), 0);
    EXPECT_EQ(ReadBytes(page), "new");
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, 1234u);
    EXPECT_EQ(after.st_gid, 5678u);
    EXPECT_EQ(Attribute(page, "user.origin"), "site");
    if (acl) {
      EXPECT_EQ(Acl(page), aclBefore) << relative;
    }
    EXPECT_TRUE(Temporaries(folder.path()).empty());
  }
}

// Runs replace in a process that may not keep set-user-ID and set-group-ID bits when it
// writes a file (as root: a child that runs as "nobody", owning the folder). True when it
// returned true.
bool AsOrdinaryUser(const std::string& folder, const std::function<bool()>& replace) {
  if (geteuid() != 0) return replace();
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat info {};
    // Giving a file away clears its set-ID bits: files already given are left alone.
    if (lstat(entry.path().c_str(), &info) != 0) return false;
    if (info.st_uid != 65534 && lchown(entry.path().c_str(), 65534, 65534) != 0) return false;
  }
  if (chown(folder.c_str(), 65534, 65534) != 0) return false;
  const pid_t child = fork();
  if (child == 0) _exit(setgid(65534) == 0 && setuid(65534) == 0 && replace() ? 0 : 1);
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writing a file drops its set-ID bits unless the writer is privileged, and a new file takes
// its folder's default ACL: neither may change what a replaced file allows.
TEST(FolderFiles, ReplacedFilesKeepSetIdBitsAndTakeNoAclFromTheirFolder) {
  const bool acl = HasCommand("setfacl") && HasCommand("getfacl");
  for (const bool relative : {true, false}) {
    TempFolder folder;
    const std::vector<std::pair<std::string, mode_t>> pages = {
        {"setuid.htm", 04755}, {"setgid.htm", 02775}, {"private.htm", 0640}};
    for (const auto& [name, mode] : pages) WriteBytes(folder / name, "old");
    ASSERT_TRUE(AsOrdinaryUser(folder.path(), [&] {
      for (const auto& [name, mode] : pages) {
        if (chmod((folder / name).c_str(), mode) != 0) return false;
      }
      return true;
    }));
    if (acl) {
      // Granted to the folder after its pages were made: new files only.
      ASSERT_EQ(std::system(("setfacl -d -m u:4321:rwx '" + folder.path() + "'").c_str()), 0);
    }
    const std::string aclBefore = Acl(folder / "private.htm");
    ASSERT_TRUE(AsOrdinaryUser(folder.path(), [&] {
      const auto produce = [](const ByteSink& sink) { sink("new"); };
      for (const auto& [name, mode] : pages) {
        if (relative) {
          FileHandle handle;
          OpenedFile like;
          std::time_t modified = 0;
          if (OpenFolder(folder.path(), handle) || ReadFileAt(handle.get(), name, true, like) ||
              ReplaceFileAt(handle.get(), name, like, like.mode, produce, modified)) {
            return false;
          }
        } else {
          WriteFileAtomically(folder / name, produce);
        }
      }
      return true;
    }));
    for (const auto& [name, mode] : pages) {
      struct stat after {};
      ASSERT_EQ(lstat((folder / name).c_str(), &after), 0);
      EXPECT_EQ(ReadBytes(folder / name), "new") << name;
      EXPECT_EQ(after.st_mode & 07777, mode) << name << " relative " << relative;
    }
    EXPECT_EQ(Attribute(folder / "private.htm", "system.posix_acl_access"), "<none>") << relative;
    if (acl) {
      EXPECT_EQ(Acl(folder / "private.htm"), aclBefore) << relative;
    }
  }
}

// A folder made for an output tree is open to its owner alone: it takes no access ACL from
// its parent's default ACL, which could grant what the mode later given to it does not.
TEST(FolderFiles, AMadeFolderTakesNoAclFromItsParent) {
  if (!HasCommand("setfacl")) GTEST_SKIP() << "needs setfacl";
  TempFolder folder;
  ASSERT_EQ(std::system(("setfacl -d -m u:4321:rwx '" + folder.path() + "'").c_str()), 0);
  FileHandle parent, sub, top;
  bool created = false;
  ASSERT_EQ(OpenFolder(folder.path(), parent), std::error_code());
  ASSERT_EQ(OpenOrMakeSubfolder(parent.get(), "sub", sub, created), std::error_code());
  EXPECT_TRUE(created);
  ASSERT_EQ(OpenOrMakeFolder(folder / "top", top, created), std::error_code());
  EXPECT_TRUE(created);
  for (const char* name : {"sub", "top"}) {
    EXPECT_EQ(Attribute(folder / name, "system.posix_acl_access"), "<none>") << name;
    struct stat info {};
    ASSERT_EQ(stat((folder / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u) << name;
  }
}

// Writing a file drops its file capabilities, even for a privileged writer: a replaced file
// has them again (a backup too, which is written the same way).
TEST(FolderFiles, ReplacedFilesKeepTheirFileCapabilities) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file capabilities";
  // Version 2, effective, permitted: CAP_NET_RAW.
  const std::string capability(
      "\x01\x00\x00\x02\x00\x20\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00",
      20);
  for (const bool relative : {true, false}) {
    TempFolder folder;
    const std::string page = folder / "page.htm";
    WriteBytes(page, "old");
    ASSERT_EQ(
        lsetxattr(page.c_str(), "security.capability", capability.data(), capability.size(), 0), 0);
    const auto produce = [](const ByteSink& sink) { sink("new"); };
    if (relative) {
      const FileHandle handle = Open(folder.path());
      OpenedFile like;
      ASSERT_EQ(ReadFileAt(handle.get(), "page.htm", true, like), std::error_code());
      std::time_t modified = 0;
      ASSERT_EQ(ReplaceFileAt(handle.get(), "page.htm", like, like.mode, produce, modified),
                std::error_code());
    } else {
      WriteFileAtomically(page, produce);
    }
    EXPECT_EQ(ReadBytes(page), "new");
    EXPECT_TRUE(Attribute(page, "security.capability") == capability) << relative;
  }
}

// A new target of a single-file write stays 0600 while its content is written.
TEST(FolderFiles, ANewFileIsPrivateUntilItsContentIsWritten) {
  TempFolder folder;
  mode_t during = 0;
  WriteFileAtomically(folder / "new.htm", [&](const ByteSink& sink) {
    struct stat info {};
    const auto temporaries = Temporaries(folder.path());
    if (temporaries.size() == 1 && lstat(temporaries[0].c_str(), &info) == 0) during = info.st_mode;
    sink("x");
  });
  EXPECT_EQ(during & 0777, 0600u);
  struct stat after {};
  ASSERT_EQ(lstat((folder / "new.htm").c_str(), &after), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(after.st_mode & 0777, 0666u & ~mask);
}

// A process of its own that holds flocks (LOCK_EX) on folders, as the user given, or takes
// a job's lock on one (FolderLock), until the object goes.
class OtherProcess {
 public:
  // Returns once the locks are taken, or refused; ok() says whether all were taken.
  OtherProcess(const Who& who, const std::vector<std::string>& flocks,
               const std::string& jobLock = "") {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      char ok = 1;
      if (!Become(who)) ok = 0;
      for (const std::string& path : flocks) {
        const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY);
        if (folder < 0 || flock(folder, LOCK_EX | LOCK_NB) != 0) ok = 0;
      }
      std::shared_ptr<FolderLock> lock;
      if (!jobLock.empty()) {
        FolderLock::State state;
        std::error_code error;
        lock = FolderLock::Take(jobLock, state, error);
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
  OtherProcess(uid_t uid, gid_t gid, const std::vector<std::string>& flocks,
               const std::string& jobLock = "")
      : OtherProcess(uid == 0 ? kRoot : User(uid, gid), flocks, jobLock) {}
  ~OtherProcess() {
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

// The state in which a job's lock on path is taken by a process of who; -1 when it could not
// be told.
int TakeAs(const Who& who, const std::string& path) {
  return InChild([&] {
    if (!Become(who)) return 100;
    FolderLock::State state;
    std::error_code error;
    const auto lock = FolderLock::Take(path, state, error);
    return static_cast<int>(state);
  });
}

// A process of its own that takes a job's lock on a folder when asked, tells in which state,
// and releases it. Started before this process holds anything, so that it shares no hold.
class Taker {
 public:
  Taker() {
    int asks[2];
    int answers[2];
    if (pipe(asks) != 0 || pipe(answers) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(asks[1]);
      close(answers[0]);
      char path[PATH_MAX];
      for (ssize_t length; (length = read(asks[0], path, sizeof path - 1)) > 0;) {
        path[length] = '\0';
        FolderLock::State state;
        std::error_code error;
        const auto lock = FolderLock::Take(path, state, error);
        const char answer = static_cast<char>(state);
        if (write(answers[1], &answer, 1) != 1) break;
      }
      _exit(0);
    }
    close(asks[0]);
    close(answers[1]);
    ask_ = asks[1];
    answer_ = answers[0];
  }
  ~Taker() {
    close(ask_);
    close(answer_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  // The state of a job's lock on path taken there; -1 when it could not be told.
  int Take(const std::string& path) const {
    char answer = 0;
    if (write(ask_, path.data(), path.size()) != static_cast<ssize_t>(path.size()) ||
        read(answer_, &answer, 1) != 1) {
      return -1;
    }
    return answer;
  }

 private:
  pid_t pid_ = -1;
  int ask_ = -1;
  int answer_ = -1;
};

// Only a job that could write a folder's pages may hold another job back. A lock of a user who
// could not write the folder (on it or on a folder above it) is passed over; one of a user who
// could write it refuses the job; and while such a passed-over lock stands, two jobs still keep
// apart. A process is judged by the least of its ids: a stranger who runs a set-user-ID root
// program while the lock is held is still a stranger.
TEST(FolderFiles, OnlyALockOfSomeoneWhoCouldWriteTheFolderHoldsAJobBack) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to be two users";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const uid_t stranger = nobody->pw_uid;
  const gid_t strangers = nobody->pw_gid;
  constexpr gid_t kSiteGroup = 4242;  // no one's primary group
  const bool acls = HasCommand("setfacl");
  enum Site { kRootOwns, kNobodyOwns, kGroupWrites, kAclForNobody };
  struct Case {
    const char* name;
    bool nobodyOwnsTop;  // t, the folder above the job's
    Site site;           // t/site, the job's folder
    Who holder;
    std::vector<const char*> held;  // by the holder
    FolderLock::State state;
  };
  const Who nobodyUser = User(stranger, strangers);
  Who setUidRoot = nobodyUser;  // nobody in a set-user-ID root program
  setUidRoot.effective = 0;
  const Who inSiteGroup = User(stranger, strangers, {kSiteGroup});
  Who setGidSite = nobodyUser;  // nobody in a set-group-ID program of the site's group
  setGidSite.effectiveGroup = kSiteGroup;
  const std::vector<Case> cases = {
      {"a lock on the folder above, of one who may not write there", false, kRootOwns,
       nobodyUser, {"", "t"}, FolderLock::State::kLocked},
      {"a lock on the folder itself, of one who may not write it", false, kRootOwns, nobodyUser,
       {"t/site"}, FolderLock::State::kLocked},
      {"a lock above, of its owner, who may not write the job's folder", true, kRootOwns,
       nobodyUser, {"t"}, FolderLock::State::kLocked},
      {"a lock on the folder, of its owner", false, kNobodyOwns, nobodyUser, {"t/site"},
       FolderLock::State::kBusy},
      {"a lock above, of the job folder's owner", false, kNobodyOwns, nobodyUser, {"t"},
       FolderLock::State::kBusy},
      {"a lock on the folder, of one its ACL lets write", false, kAclForNobody, nobodyUser,
       {"t/site"}, FolderLock::State::kBusy},
      {"a lock on the folder, of one its group lets write (a supplementary group)", false,
       kGroupWrites, inSiteGroup, {"t/site"}, FolderLock::State::kBusy},
      {"a lock on the folder, of one who may not write it, now in a set-user-ID root program",
       false, kRootOwns, setUidRoot, {"t/site"}, FolderLock::State::kLocked},
      {"a lock above, of one who may not write, now in a set-user-ID root program", false,
       kRootOwns, setUidRoot, {"t"}, FolderLock::State::kLocked},
      {"a lock on the folder, of its owner, now in a set-user-ID root program", false,
       kNobodyOwns, setUidRoot, {"t/site"}, FolderLock::State::kBusy},
      {"a lock on the folder, of a stranger in a set-group-ID program of its group", false,
       kGroupWrites, setGidSite, {"t/site"}, FolderLock::State::kLocked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.site == kAclForNobody && !acls) continue;
    TempFolder folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder / "t").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder / "t/site").c_str(), 0755), 0);
    if (c.nobodyOwnsTop) {
      ASSERT_EQ(chown((folder / "t").c_str(), stranger, strangers), 0);
    }
    if (c.site == kNobodyOwns) {
      ASSERT_EQ(chown((folder / "t/site").c_str(), stranger, strangers), 0);
    }
    if (c.site == kGroupWrites) {
      ASSERT_EQ(chown((folder / "t/site").c_str(), 0, kSiteGroup), 0);
      ASSERT_EQ(chmod((folder / "t/site").c_str(), 0775), 0);
    }
    if (c.site == kAclForNobody) {
      ASSERT_EQ(std::system(("setfacl -m u:nobody:rwx '" + (folder / "t/site") + "'").c_str()), 0);
    }
    std::vector<std::string> held;
    for (const char* name : c.held) held.push_back(*name ? folder / name : folder.path());
    const OtherProcess other(c.holder, held);
    ASSERT_TRUE(other.ok());
    FolderLock::State state;
    std::error_code error;
    auto lock = FolderLock::Take(folder / "t/site", state, error);
    EXPECT_EQ(state, c.state) << error;
    if (!lock) continue;
    // Two jobs of those who may write keep apart all the same, in one process or two.
    EXPECT_FALSE(FolderLock::Take(folder / "t/site", state, error));
    EXPECT_EQ(state, FolderLock::State::kBusy);
    lock->Release();
    const OtherProcess job(kRoot, {}, folder / "t/site");
    ASSERT_TRUE(job.ok());
    EXPECT_FALSE(FolderLock::Take(folder / "t/site/.", state, error));
    EXPECT_EQ(state, FolderLock::State::kBusy);
  }
}

// A process that opens a held folder again and closes it (a folder picker's listing, the
// walk's return to a folder, a second hold refused) keeps its hold, also where the hold is the
// marker alone because a stranger's flock stood on the folder when it was taken: another
// process's job is refused all along.
TEST(FolderFiles, ClosingASecondDescriptorOfAHeldFolderKeepsTheHold) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to be two users";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  for (const bool strangerFlock : {false, true}) {
    SCOPED_TRACE(strangerFlock ? "a stranger's flock on the folder" : "the hold's own flock");
    const Taker elsewhere;
    TempFolder folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    const std::string site = folder / "site";
    ASSERT_EQ(mkdir(site.c_str(), 0755), 0);
    std::optional<OtherProcess> stranger;
    if (strangerFlock) {
      stranger.emplace(User(nobody->pw_uid, nobody->pw_gid), std::vector<std::string>{site});
      ASSERT_TRUE(stranger->ok());
    }
    FolderLock::State state;
    std::error_code error;
    const auto lock = FolderLock::Take(site, state, error);
    ASSERT_EQ(state, FolderLock::State::kLocked) << error;
    const auto refusedElsewhere = [&] {
      return elsewhere.Take(site) == static_cast<int>(FolderLock::State::kBusy);
    };
    FileHandle second;
    ASSERT_EQ(OpenFolder(folder / "site/.", second), std::error_code());
    FolderHold refused;
    EXPECT_EQ(HoldFolder(second, refused), FileErrc::kFolderBusy);
    EXPECT_TRUE(refusedElsewhere()) << "after a second hold was refused";
    FileHandle listing;
    ASSERT_EQ(OpenFolder(site, listing), std::error_code());
    std::vector<FolderEntry> entries;
    ASSERT_EQ(ListFolder(listing.get(), entries), std::error_code());
    CloseFolder(listing);
    EXPECT_TRUE(refusedElsewhere()) << "after a listing";
    FileHandle again;
    ASSERT_EQ(ReopenFolder(lock->Descriptor(), again), std::error_code());
    CloseFolder(again);
    EXPECT_TRUE(refusedElsewhere()) << "after the held descriptor was opened again";
    // Below it too.
    ASSERT_EQ(mkdir((folder / "site/sub").c_str(), 0755), 0);
    EXPECT_EQ(TakeAs(kRoot, folder / "site/sub"), static_cast<int>(FolderLock::State::kBusy));
  }
}

// With /proc mounted hidepid=2, another user's processes cannot be looked at: a holder whose
// ids cannot be read counts. Two users of one group share a site: while one's job holds it,
// the other's job on it or below it is refused; once it is released, the other's job runs.
TEST(FolderFiles, AHolderHiddenByHidepidHoldsAJobBack) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to be two users and mount /proc";
  TempFolder folder;
  constexpr gid_t kSiteGroup = 4243;
  const Who first = User(40001, 40001, {kSiteGroup});
  const Who second = User(40002, 40002, {kSiteGroup});
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const std::string site = folder / "site";
  ASSERT_EQ(mkdir(site.c_str(), 0775), 0);
  ASSERT_EQ(mkdir((folder / "site/sub").c_str(), 0775), 0);
  for (const char* path : {"site", "site/sub"}) {
    ASSERT_EQ(chown((folder / path).c_str(), first.user, kSiteGroup), 0);
    ASSERT_EQ(chmod((folder / path).c_str(), 02775), 0);
  }
  const int status = InChild(
      [&] {
        std::optional<OtherProcess> job;
        job.emplace(first, std::vector<std::string>{}, site);
        if (!job->ok()) return 1;
        if (TakeAs(second, site) != static_cast<int>(FolderLock::State::kBusy)) return 2;
        if (TakeAs(second, folder / "site/sub") != static_cast<int>(FolderLock::State::kBusy)) {
          return 3;
        }
        job.reset();
        if (TakeAs(second, site) != static_cast<int>(FolderLock::State::kLocked)) return 4;
        return 0;
      },
      true, "hidepid=2");
  if (status == kNoNamespaces) {
    GTEST_SKIP() << "no PID namespace or /proc of its own may be had here";
  }
  EXPECT_EQ(status, 0) << "1: the first user's job could not hold the site, 2: the second's "
                          "job on it ran, 3: the second's job below it ran, 4: the second's job "
                          "was refused once the first one's was over";
}

// Seen from a PID namespace of its own (a container's), a job outside it holds its folder
// with a lock that /proc/locks does not list: it counts, on the folder and above it. A lock
// whose process has ended while another process keeps its descriptor is no job's hold (a
// job's ends with its process): it is passed over.
TEST(FolderFiles, AHolderOutsideTheViewOfProcCountsAndOneThatEndedDoesNot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount /proc";
  TempFolder folder;
  const std::string site = folder / "site";
  ASSERT_EQ(mkdir(site.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((folder / "site/sub").c_str(), 0755), 0);
  {
    const OtherProcess job(kRoot, {}, site);
    ASSERT_TRUE(job.ok());
    const int status = InChild(
        [&] {
          for (const std::string& path : {site, folder / "site/sub"}) {
            FolderLock::State state;
            std::error_code error;
            if (FolderLock::Take(path, state, error) || state != FolderLock::State::kBusy) {
              return path == site ? 1 : 2;
            }
          }
          return 0;
        },
        true, "");
    if (status == kNoNamespaces) GTEST_SKIP() << "no PID namespace of its own here";
    EXPECT_EQ(status, 0) << "1: a job on the held folder ran, 2: a job below it ran";
  }
  // A process takes a flock, hands its descriptor on to a child of its own and ends.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t taker = fork();
  if (taker == 0) {
    const int fd = open(site.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) _exit(1);
    const pid_t keeper = fork();
    if (keeper == 0) {
      for (;;) pause();
    }
    _exit(write(ready[1], &keeper, sizeof keeper) == sizeof keeper ? 0 : 1);
  }
  close(ready[1]);
  pid_t keeper = -1;
  ASSERT_EQ(read(ready[0], &keeper, sizeof keeper), static_cast<ssize_t>(sizeof keeper));
  close(ready[0]);
  int status = 0;
  ASSERT_EQ(waitpid(taker, &status, 0), taker);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  FolderLock::State state;
  std::error_code error;
  EXPECT_TRUE(FolderLock::Take(site, state, error));
  EXPECT_EQ(state, FolderLock::State::kLocked) << error;
  kill(keeper, SIGKILL);
}

// A bind mount shows a folder at a second place, where ".." leads out of its file system: a
// job there is refused while another job holds a folder above it in its file system, and a
// job on a folder is refused while another holds a folder above another place of it. Where
// no mount shows the folders above a bind mount's root, a job's hold anywhere else on that
// file system counts.
TEST(FolderFiles, JobsMeetAboveAFolderWhateverMountShowsIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount";
  TempFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  for (const char* name : {"site", "site/sub", "site/sub/deep", "mnt", "mnt/sub", "view", "fs",
                           "hidden"}) {
    ASSERT_EQ(mkdir((folder / name).c_str(), 0755), 0) << name;
  }
  const auto take = [](const std::string& path) {
    FolderLock::State state;
    std::error_code error;
    const auto lock = FolderLock::Take(path, state, error);
    return state;
  };
  using State = FolderLock::State;
  const int status = InChild(
      [&] {
        const auto bind = [&](const char* from, const char* to) {
          return mount((folder / from).c_str(), (folder / to).c_str(), nullptr, MS_BIND,
                       nullptr) == 0;
        };
        if (!bind("site/sub", "view") || !bind("site/sub", "mnt/sub")) return 1;
        if (take(folder / "view") != State::kLocked) return 2;
        {
          const OtherProcess job(kRoot, {}, folder / "site");
          if (!job.ok()) return 1;
          if (take(folder / "view") != State::kBusy) return 3;
          if (take(folder / "view/deep") != State::kBusy) return 4;
        }
        {
          const OtherProcess job(kRoot, {}, folder / "mnt");
          if (!job.ok()) return 1;
          if (take(folder / "site/sub") != State::kBusy) return 5;
        }
        // A file system of its own whose only mount left shows a subfolder.
        if (mount("tmpfs", (folder / "fs").c_str(), "tmpfs", 0, "mode=0755") != 0 ||
            mkdir((folder / "fs/site").c_str(), 0755) != 0 ||
            mkdir((folder / "fs/site/sub").c_str(), 0755) != 0 || !bind("fs/site/sub", "hidden")) {
          return 1;
        }
        std::optional<OtherProcess> job;
        job.emplace(kRoot, std::vector<std::string>{}, folder / "fs/site");
        if (!job->ok() || umount2((folder / "fs").c_str(), MNT_DETACH) != 0) return 1;
        if (take(folder / "hidden") != State::kBusy) return 6;
        job.reset();
        if (take(folder / "hidden") != State::kLocked) return 7;
        return 0;
      },
      true);
  if (status == kNoNamespaces) GTEST_SKIP() << "no mount table of its own may be had here";
  EXPECT_EQ(status, 0) << "1: could not be set up, 2: a job on a bind mount was refused, 3: a "
                          "job on a bind mount of a held folder's subfolder ran, 4: and below "
                          "it, 5: a job on a folder that a held folder shows by a bind mount "
                          "ran, 6: a job on a bind mount whose file system is seen nowhere "
                          "else ran beside a hold there, 7: and was refused without it";
}

// On btrfs, /proc/locks lists a lock under the file system's device, which is not the
// subvolume's that stat gives: a job's hold there still refuses a second job on the folder and
// below it, and a stranger's flock there is still passed over.
TEST(FolderFiles, HoldsMeetOnABtrfsSubvolume) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount";
  if (!HasCommand("mkfs.btrfs")) GTEST_SKIP() << "needs mkfs.btrfs (btrfs-progs)";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  TempFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const std::string image = folder / "image";
  const std::string top = folder / "top";
  const std::string mounted = folder / "mounted";
  ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(mounted.c_str(), 0755), 0);
  const std::string site = mounted + "/site";
  const auto take = [](const std::string& path) {
    FolderLock::State state;
    std::error_code error;
    const auto lock = FolderLock::Take(path, state, error);
    return state;
  };
  using State = FolderLock::State;
  const int status = InChild(
      [&] {
        // A subvolume mounted alone, as a system installed on btrfs mounts its root.
        const std::string make =
            "truncate -s 128M '" + image + "' && mkfs.btrfs -q '" + image + "' >/dev/null && " +
            "mount -o loop '" + image + "' '" + top + "' && btrfs -q subvolume create '" + top +
            "/@s' && mkdir -p '" + top + "/@s/site/sub' && umount '" + top + "' && " +
            "mount -o loop,subvol=@s '" + image + "' '" + mounted + "' && chmod 755 '" + site +
            "' 2>/dev/null";
        if (std::system(make.c_str()) != 0) return kNoNamespaces;
        {
          const OtherProcess job(kRoot, {}, site);
          if (!job.ok()) return 1;
          if (take(site) != State::kBusy) return 2;
          if (take(site + "/sub") != State::kBusy) return 3;
        }
        {
          const OtherProcess stranger(User(nobody->pw_uid, nobody->pw_gid), {site});
          if (!stranger.ok()) return 1;
          if (take(site) != State::kLocked) return 4;
        }
        return 0;
      },
      true);
  if (status == kNoNamespaces) GTEST_SKIP() << "no btrfs file system could be mounted here";
  EXPECT_EQ(status, 0) << "1: could not be set up, 2: a second job on a held folder ran, 3: "
                          "and below it, 4: a stranger's flock refused a job";
}

// A job always has its hold: a folder reached through the working directory, above which a
// folder may not be searched, is held like any other.
TEST(FolderFiles, AFolderBelowOneThatMayNotBeSearchedIsHeld) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to be another user";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  TempFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir((folder / "closed").c_str(), 0711), 0);
  ASSERT_EQ(mkdir((folder / "closed/site").c_str(), 0755), 0);
  ASSERT_EQ(chown((folder / "closed/site").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  int go[2];
  int done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    char byte = 0;
    if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0 ||
        chdir((folder / "closed/site").c_str()) != 0 || write(done[1], &byte, 1) != 1 ||
        read(go[0], &byte, 1) != 1) {
      _exit(100);
    }
    FolderLock::State state;
    std::error_code error;
    const auto lock = FolderLock::Take(".", state, error);
    if (!lock) _exit(1);
    // And a second job on it, by another name, is refused.
    if (FolderLock::Take("./", state, error) || state != FolderLock::State::kBusy) _exit(2);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(done[0], &byte, 1), 1);
  ASSERT_EQ(chmod((folder / "closed").c_str(), 0), 0);  // no longer searchable by nobody
  ASSERT_EQ(write(go[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  chmod((folder / "closed").c_str(), 0711);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not held, 2: not exclusive";
}

TEST(FolderFiles, AFolderLockIsExclusiveUntilReleased) {
  TempFolder folder;
  FolderLock::State state;
  std::error_code error;
  auto first = FolderLock::Take(folder.path(), state, error);
  ASSERT_TRUE(first);
  EXPECT_EQ(state, FolderLock::State::kLocked);
  // The folder as typed another way is the same folder.
  EXPECT_FALSE(FolderLock::Take(folder.path() + "/.", state, error));
  EXPECT_EQ(state, FolderLock::State::kBusy);
  first->Release();
  EXPECT_TRUE(FolderLock::Take(folder.path(), state, error));
  EXPECT_FALSE(FolderLock::Take(folder / "missing", state, error));
  EXPECT_EQ(state, FolderLock::State::kUnavailable);
  EXPECT_EQ(error, SystemError(ENOENT));
}

// What PredictReplaceAt foretells of a name is what ReplaceFileAt then meets there, after an
// open for writing where the name must be written in place; what PeekFileAt says of writing
// a file is what such an open meets. The look moves no access time.
TEST(FolderFiles, TheForecastOfAWriteIsWhatTheWriteMeets) {
  TempTree tree;
  FlaggedFiles flagged;
  const std::string site = tree / "site";
  tree.Write("site/plain.htm", "plain");
  tree.Write("site/immutable.htm", "immutable");
  tree.Write("site/append.htm", "append");
  tree.Write("site/closed/old.htm", "old");
  tree.MakeFolder("site/folder.htm");
  ASSERT_EQ(::symlink("plain.htm", (site + "/link.htm").c_str()), 0);
  ASSERT_EQ(::mkfifo((site + "/fifo.htm").c_str(), 0644), 0);
  std::vector<std::string> names = {"plain.htm", "missing.htm", "link.htm", "folder.htm",
                                    "fifo.htm"};
  if (flagged.Flag(site + "/immutable.htm", FS_IMMUTABLE_FL) &&
      flagged.Flag(site + "/append.htm", FS_APPEND_FL) &&
      flagged.Flag(site + "/closed", FS_APPEND_FL)) {
    names.insert(names.end(), {"immutable.htm", "append.htm", "closed/old.htm", "closed/new.htm"});
  }
  // Last read before it was last changed: a read would move its access time (relatime).
  const timespec old[2] = {{1000000000, 0}, {0, UTIME_OMIT}};
  ASSERT_EQ(utimensat(AT_FDCWD, (site + "/plain.htm").c_str(), old, 0), 0);
  for (const std::string& path : names) {
    SCOPED_TRACE(path);
    const auto slash = path.rfind('/');
    const FileHandle folder =
        Open(slash == std::string::npos ? site : site + "/" + path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    OpenedFile peeked, opened;
    const std::error_code peek = PeekFileAt(folder.get(), name, true, peeked);
    EXPECT_EQ(peek, OpenFileAt(folder.get(), name, true, opened));
    EXPECT_EQ(peeked.writeError, opened.writeError);
    if (name == "plain.htm") {
      struct stat info {};
      ASSERT_EQ(stat((site + "/plain.htm").c_str(), &info), 0);
      EXPECT_EQ(peeked.bytes, "plain");
      EXPECT_EQ(info.st_atim.tv_sec, 1000000000);
    }
    for (const bool writable : {false, true}) {
      const std::error_code forecast = PredictReplaceAt(folder.get(), name, writable);
      std::error_code met = writable && !peek ? opened.writeError : std::error_code();
      if (!met) met = CheckReplaceableAt(folder.get(), name);
      std::time_t modified = 0;
      if (!met) {
        met = ReplaceFileAt(
            folder.get(), name, opened, 0644, [](const ByteSink& sink) { sink("new"); }, modified);
      }
      EXPECT_EQ(forecast, met) << forecast.message() << " / " << met.message();
    }
  }
  // An append-only folder would keep a temporary file or link that could not be renamed: none
  // is made.
  Text target;
  EXPECT_NE(CopyLinkAt(Open(site).get(), "link.htm", Open(site + "/closed").get(), target),
            std::error_code());
  EXPECT_EQ(Temporaries(site + "/closed"), std::vector<std::string>());
}
