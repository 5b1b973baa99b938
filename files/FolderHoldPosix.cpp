// A job's hold on a folder, and the look for the holds of other jobs on it and above it (see
// the note above FolderHold in files/FolderFiles.h, which says what they keep and leave).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <tuple>

#include "files/FolderFiles.h"
#include "files/InternalPosix.h"

namespace mirvane {
namespace {

using FolderKey = std::pair<std::uint64_t, std::uint64_t>;

FolderKey KeyOf(const FolderIdentity& identity) { return {identity.device, identity.inode}; }
FolderKey KeyOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// This process's holds, by folder: the descriptor each keeps, through which its marker is put
// back. Taking, releasing and putting back happen under the mutex.
std::mutex& HoldsMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<FolderKey, int>& Holds() {
  static std::map<FolderKey, int> holds;
  return holds;
}
bool HeldHere(const struct stat& info) {
  std::lock_guard guard(HoldsMutex());
  return Holds().contains(KeyOf(info));
}

// The second marker: a POSIX read lock on the whole folder.
bool PlaceMarker(int folder) {
  struct flock marker {};
  marker.l_type = F_RDLCK;
  marker.l_whence = SEEK_SET;
  while (::fcntl(folder, F_SETLK, &marker) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Whether a process other than this one has a POSIX lock on the open file (or it cannot be
// told): one whose lock would stand in the way of a write lock.
bool OtherProcessLocks(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  while (::fcntl(fd, F_GETLK, &probe) != 0) {
    if (errno != EINTR) return true;
  }
  return probe.l_type != F_UNLCK;
}

// A lock that /proc/locks shows (one that is only waited for is left out).
struct LockLine {
  bool flock = false;  // else a POSIX lock
  bool exclusive = false;
  bool whole = false;  // from the first byte to the end, as a hold's marker
  long pid = 0;        // 0 or less: no process in the view of this /proc
  unsigned major = 0;
  unsigned minor = 0;
  std::uint64_t inode = 0;
};

// The flocks and POSIX locks of the system; nothing when /proc/locks cannot be read.
std::optional<std::vector<LockLine>> ReadLocks() {
  FileHandle file(::open("/proc/locks", O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  Text text;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  std::vector<LockLine> locks;
  for (std::size_t line = 0; line < text.size();) {
    std::size_t end = text.find('\n', line);
    if (end == Text::npos) end = text.size();
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter has "->" after the number.
    std::vector<std::string_view> fields;
    const std::string_view row(text.data() + line, end - line);
    line = end + 1;
    for (std::size_t at = 0; at < row.size();) {
      const std::size_t start = row.find_first_not_of(' ', at);
      if (start == std::string_view::npos) break;
      const std::size_t stop = std::min(row.find(' ', start), row.size());
      fields.push_back(row.substr(start, stop - start));
      at = stop;
    }
    if (fields.size() < 6 || fields[1] == "->") continue;
    LockLine lock;
    if (fields[1] == "FLOCK") {
      lock.flock = true;
    } else if (fields[1] != "POSIX") {
      continue;  // an OFD lock names no process; a lease is no folder's
    }
    lock.exclusive = fields[3] == "WRITE";
    lock.whole = fields.size() >= 8 && fields[6] == "0" && fields[7] == "EOF";
    const Text pid(fields[4]);
    const Text place(fields[5]);
    unsigned long long inode = 0;
    if (std::sscanf(pid.c_str(), "%ld", &lock.pid) != 1 ||
        std::sscanf(place.c_str(), "%x:%x:%llu", &lock.major, &lock.minor, &inode) != 3) {
      continue;
    }
    lock.inode = inode;
    locks.push_back(lock);
  }
  return locks;
}

// A folder as /proc/locks may name it: its inode on the device that stat gives, or on the
// device of its file system as the mount table gives it (a btrfs subvolume's differs).
struct LockPlace {
  std::vector<std::pair<unsigned, unsigned>> devices;
  std::uint64_t inode = 0;
};
LockPlace LockPlaceOf(const struct stat& info,
                      const std::optional<detail::FileSystemPlace>& place) {
  LockPlace at{{{major(info.st_dev), minor(info.st_dev)}}, static_cast<std::uint64_t>(info.st_ino)};
  if (place && (place->major != major(info.st_dev) || place->minor != minor(info.st_dev))) {
    at.devices.emplace_back(place->major, place->minor);
  }
  return at;
}

bool LockIsOn(const LockLine& lock, const LockPlace& folder) {
  return lock.inode == folder.inode &&
         std::find(folder.devices.begin(), folder.devices.end(),
                   std::make_pair(lock.major, lock.minor)) != folder.devices.end();
}

// This process as /proc numbers it (which is not getpid() where /proc belongs to another PID
// namespace), and whether /proc numbers processes as this process does.
struct SelfNumber {
  long pid = 0;
  bool own = false;
};
SelfNumber NumberOfSelf() {
  char buffer[32];
  const ssize_t length = ::readlink("/proc/self", buffer, sizeof buffer - 1);
  long pid = 0;
  if (length > 0) {
    buffer[length] = '\0';
    if (std::sscanf(buffer, "%ld", &pid) != 1) pid = 0;
  }
  // Not shown at all: this process's locks are listed with no process, as anyone's
  // outside this view.
  if (pid <= 0) return {-1, false};
  return {pid, pid == ::getpid()};
}

// The ids of a process, as /proc/PID/status gives them.
struct Credentials {
  std::vector<unsigned long> users;   // real, effective, saved and file system user ids
  std::vector<unsigned long> groups;  // the same of its group ids
  std::vector<unsigned long> supplementary;
};

enum class Seen { kRead, kGone, kHidden };

// Reads the ids of the process that /proc numbers pid. kGone when it has ended, kHidden when
// this process may not see it (/proc mounted with hidepid) or it cannot be told which.
Seen CredentialsOf(long pid, bool ownNumbers, Credentials& credentials) {
  int openError = 0;
  const Text text =
      detail::ReadProcFile(("/proc/" + std::to_string(pid) + "/status").c_str(), &openError);
  if (openError != 0) {
    // With hidepid another user's process and one that ended look alike to /proc; a signal 0
    // tells them apart where /proc numbers processes as this process does.
    if ((openError == ENOENT || openError == ESRCH) && ownNumbers &&
        ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      return Seen::kGone;
    }
    return Seen::kHidden;
  }
  const auto numbers = [](const Text& row, std::size_t from) {
    std::vector<unsigned long> values;
    const char* at = row.c_str() + from;
    for (;;) {
      char* after = nullptr;
      const unsigned long value = std::strtoul(at, &after, 10);
      if (after == at) break;
      values.push_back(value);
      at = after;
    }
    return values;
  };
  for (std::size_t line = 0; line < text.size();) {
    std::size_t end = text.find('\n', line);
    if (end == Text::npos) end = text.size();
    const Text row = text.substr(line, end - line);
    line = end + 1;
    if (row.starts_with("Uid:")) {
      credentials.users = numbers(row, 4);
    } else if (row.starts_with("Gid:")) {
      credentials.groups = numbers(row, 4);
    } else if (row.starts_with("Groups:")) {
      credentials.supplementary = numbers(row, 7);
    }
  }
  if (credentials.users.size() != 4 || credentials.groups.size() != 4) return Seen::kHidden;
  return Seen::kRead;
}

// Whether the access ACL of a folder (its extended attribute's bytes) lets a user with these
// groups make names in it (write and search); nothing when the folder has no such ACL.
std::optional<bool> AclLetsWrite(const Text& acl, unsigned long user,
                                 const std::vector<unsigned long>& groups,
                                 const struct stat& folder) {
  constexpr unsigned kUserObject = 0x01, kUser = 0x02, kGroupObject = 0x04, kGroup = 0x08,
                     kMask = 0x10, kOther = 0x20;
  constexpr unsigned kWriteSearch = 03;
  if (acl.size() < 4 || (acl.size() - 4) % 8 != 0) return std::nullopt;
  const auto byte = [&](std::size_t at) -> unsigned { return static_cast<unsigned char>(acl[at]); };
  struct Entry {
    unsigned tag, perm;
    unsigned long id;
  };
  std::vector<Entry> entries;
  for (std::size_t at = 4; at < acl.size(); at += 8) {
    entries.push_back({byte(at) | byte(at + 1) << 8, byte(at + 2) | byte(at + 3) << 8,
                       byte(at + 4) | byte(at + 5) << 8 | byte(at + 6) << 16 |
                           static_cast<unsigned long>(byte(at + 7)) << 24});
  }
  unsigned mask = 07;
  for (const Entry& e : entries) {
    if (e.tag == kMask) mask = e.perm;
  }
  const auto grants = [](unsigned perm) { return (perm & kWriteSearch) == kWriteSearch; };
  const auto member = [&](unsigned long group) {
    return std::find(groups.begin(), groups.end(), group) != groups.end();
  };
  if (user == folder.st_uid) {
    for (const Entry& e : entries) {
      if (e.tag == kUserObject) return grants(e.perm);
    }
    return false;
  }
  for (const Entry& e : entries) {
    if (e.tag == kUser && e.id == user) return grants(e.perm & mask);
  }
  bool inAGroup = false;
  for (const Entry& e : entries) {
    if (!((e.tag == kGroupObject && member(folder.st_gid)) || (e.tag == kGroup && member(e.id)))) {
      continue;
    }
    inAGroup = true;
    if (grants(e.perm & mask)) return true;
  }
  if (inAGroup) return false;
  for (const Entry& e : entries) {
    if (e.tag == kOther) return grants(e.perm);
  }
  return false;
}

// Whether one user with these groups could make names in the folder.
bool IdsMayWrite(unsigned long user, const std::vector<unsigned long>& groups, const Text& acl,
                 const struct stat& folder) {
  if (user == 0) return true;
  if (const std::optional<bool> allowed = AclLetsWrite(acl, user, groups, folder)) return *allowed;
  const mode_t mode = folder.st_mode;
  if (user == folder.st_uid) return (mode & 0300) == 0300;
  if (std::find(groups.begin(), groups.end(), folder.st_gid) != groups.end()) {
    return (mode & 030) == 030;
  }
  return (mode & 03) == 03;
}

// Who holds a folder for a job: a process that could write the judged folder, by the least
// privileged of its ids, or one that cannot be seen.
class HolderJudge {
 public:
  HolderJudge(int judged, const struct stat& info)
      : info_(info), acl_(AccessAclOf(judged)), self_(NumberOfSelf()) {}
  long Self() const { return self_.pid; }

  // Whether the process that /proc/locks names pid counts as a job's holder.
  bool Counts(long pid) {
    // No process in this view: one of another PID namespace (a container's job), or one
    // that ended while its lock lives on in a descriptor of another process.
    if (pid <= 0) return true;
    const auto known = counts_.find(pid);
    if (known != counts_.end()) return known->second;
    Credentials who;
    bool counts = false;
    switch (CredentialsOf(pid, self_.own, who)) {
      case Seen::kGone:
        // A job's hold ends with its process (its descriptors are never handed on), so a
        // lock whose process has ended is no job's.
        counts = false;
        break;
      case Seen::kHidden:
        counts = true;  // a holder who cannot be judged counts
        break;
      case Seen::kRead:
        counts = MayWrite(who);
        break;
    }
    counts_[pid] = counts;
    return counts;
  }

 private:
  // Each of its user ids with each of its group ids (and its supplementary groups) could
  // write: a set-user-ID program run by a stranger has the stranger's ids too.
  bool MayWrite(const Credentials& who) const {
    for (const unsigned long user : who.users) {
      for (const unsigned long group : who.groups) {
        std::vector<unsigned long> groups{group};
        groups.insert(groups.end(), who.supplementary.begin(), who.supplementary.end());
        if (!IdsMayWrite(user, groups, acl_, info_)) return false;
      }
    }
    return true;
  }

  struct stat info_;
  Text acl_;
  SelfNumber self_;
  std::map<long, bool> counts_;
};

// Whether a lock that /proc/locks lists stands for a job that could write the judged folder.
// A flock of this process's own is another part of it than the holds (which are known): it
// counts when ownFlocks is set. Above a job's folder only a hold counts, not the shared
// flocks of other programs (onlyHolds).
bool LockCounts(const LockLine& lock, HolderJudge& judge, bool onlyHolds, bool ownFlocks) {
  if (lock.pid == judge.Self() && !(ownFlocks && lock.flock)) return false;
  if (onlyHolds && lock.flock && !lock.exclusive) return false;
  return judge.Counts(lock.pid);
}

// What /proc/locks says of the locks on an open folder: whether one of them counts (see
// LockCounts), and whether it lists a lock of someone else on it at all.
struct LocksOnFolder {
  bool held = false;
  bool othersListed = false;
};
LocksOnFolder LookAtLocks(const std::vector<LockLine>& locks, const LockPlace& folder,
                          HolderJudge& judge, bool onlyHolds, bool ownFlocks) {
  LocksOnFolder seen;
  for (const LockLine& lock : locks) {
    if (!LockIsOn(lock, folder)) continue;
    if (lock.pid != judge.Self() || (ownFlocks && lock.flock)) seen.othersListed = true;
    if (LockCounts(lock, judge, onlyHolds, ownFlocks)) {
      seen.held = true;
      return seen;
    }
  }
  return seen;
}

// Where /proc/locks may name an open folder: the mount table is read only for this.
LockPlace LockPlaceOfOpen(int folder, const struct stat& info) {
  return LockPlaceOf(info, detail::PlaceOf(folder, detail::ReadMountTable()));
}

}  // namespace

FolderHold::FolderHold(FolderHold&& other) noexcept
    : folder_(std::move(other.folder_)), identity_(other.identity_) {}

FolderHold& FolderHold::operator=(FolderHold&& other) noexcept {
  if (this != &other) {
    Release();
    folder_ = std::move(other.folder_);
    identity_ = other.identity_;
  }
  return *this;
}

void FolderHold::Mark() const {
  if (folder_) PlaceMarker(folder_.get());
}

void FolderHold::Release() {
  if (!folder_) return;
  std::lock_guard guard(HoldsMutex());
  const auto found = Holds().find(KeyOf(identity_));
  if (found != Holds().end() && found->second == folder_.get()) Holds().erase(found);
  // Closing the hold's only descriptor ends its flock and its marker.
  folder_.Reset();
}

void CloseFolder(FileHandle& folder) {
  if (!folder) return;
  struct stat info;
  const bool known = ::fstat(folder.get(), &info) == 0;
  std::lock_guard guard(HoldsMutex());
  folder.Reset();
  if (!known) return;
  const auto found = Holds().find(KeyOf(info));
  if (found != Holds().end()) PlaceMarker(found->second);
}

std::error_code HoldFolder(FileHandle& folder, FolderHold& hold) {
  hold.Release();
  struct stat info;
  if (::fstat(folder.get(), &info) != 0) return SystemError(errno);
  const FolderIdentity identity{static_cast<std::uint64_t>(info.st_dev),
                                static_cast<std::uint64_t>(info.st_ino)};
  std::unique_lock guard(HoldsMutex());
  const auto refuse = [&](std::error_code error) {
    // The close may drop the marker of this process's own hold of the folder.
    folder.Reset();
    const auto found = Holds().find(KeyOf(identity));
    if (found != Holds().end()) PlaceMarker(found->second);
    return error;
  };
  if (Holds().contains(KeyOf(identity))) return refuse(FileErrc::kFolderBusy);
  // A second look when a lock in the way is not listed: it may have gone meanwhile.
  for (int look = 0;; ++look) {
    bool locked = false;
    while (!(locked = ::flock(folder.get(), LOCK_EX | LOCK_NB) == 0)) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return refuse(SystemError(errno));
      break;
    }
    // The marker first, then the look at the others: of two jobs that do so at once, the
    // later one sees the earlier one's marker.
    const bool marked = PlaceMarker(folder.get());
    // With the flock ours and no POSIX lock of another process on the folder, no one else
    // holds it: /proc/locks, whose reading costs the square of its length (anyone can fill
    // it with locks of their own files), is read only when a lock of someone else is there.
    const bool othersLock = OtherProcessLocks(folder.get());
    if (locked && marked && !othersLock) break;
    const std::optional<std::vector<LockLine>> locks = ReadLocks();
    // Not knowing who holds it, a flock in the way is honoured.
    if (!locks) {
      if (!locked) return refuse(FileErrc::kFolderBusy);
      break;
    }
    HolderJudge judge(folder.get(), info);
    const LocksOnFolder seen =
        LookAtLocks(*locks, LockPlaceOfOpen(folder.get(), info), judge, false, !locked);
    // So is one when no marker of ours could keep other jobs off.
    if (seen.held || (!locked && !marked)) return refuse(FileErrc::kFolderBusy);
    // A lock in the way that /proc/locks lists nowhere on the folder has a holder who cannot
    // be named: it counts, unless it went away before a second look.
    if (!seen.othersListed && (!locked || othersLock)) {
      if (look == 0) continue;
      return refuse(FileErrc::kFolderBusy);
    }
    break;
  }
  Holds()[KeyOf(identity)] = folder.get();
  hold.folder_ = std::move(folder);
  hold.identity_ = identity;
  return {};
}

bool HeldByAJob(int folder) {
  struct stat info;
  if (::fstat(folder, &info) != 0) return false;
  if (HeldHere(info)) return true;
  // A job's hold has its marker on the folder: with no POSIX lock of another process there,
  // no job of another process holds it, and /proc/locks is not read.
  if (!OtherProcessLocks(folder)) return false;
  const std::optional<std::vector<LockLine>> locks = ReadLocks();
  if (!locks) return false;
  HolderJudge judge(folder, info);
  return LookAtLocks(*locks, LockPlaceOfOpen(folder, info), judge, true, true).held;
}

namespace {

constexpr int kPathFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Opens the other places where mounts show an open folder, besides the one it was opened
// through (place), into views. Whether some mount shows the folder above it in its own file
// system (a bind mount of a subfolder shows that subfolder as its root, whose ".." leads out
// of the file system to the folder above the mount point).
bool OpenOtherViews(const struct stat& info, const detail::FileSystemPlace& place,
                    const std::vector<detail::Mount>& mounts, std::vector<FileHandle>& views) {
  bool parentShown = place.path == "/";
  for (const detail::Mount& mount : mounts) {
    if (mount.major != place.major || mount.minor != place.minor ||
        !detail::PathWithin(place.path, mount.root)) {
      continue;
    }
    // This mount shows the folder, and the one above it too unless the folder is its root.
    const bool showsParent = mount.root != place.path;
    if (mount.id == place.mountId) {
      parentShown = parentShown || showsParent;
      continue;
    }
    const Text path = mount.point + detail::PathBelow(place.path, mount.root);
    FileHandle view(::open(path.c_str(), kPathFlags));
    struct stat seen;
    // A mount on top of it there, or on the way, hides it: that place shows no one this folder.
    if (!view || ::fstat(view.get(), &seen) != 0 || seen.st_dev != info.st_dev ||
        seen.st_ino != info.st_ino) {
      continue;
    }
    parentShown = parentShown || showsParent;
    views.push_back(std::move(view));
  }
  return parentShown;
}

}  // namespace

// Whether a process other than this one has a POSIX lock on the folder open as a path, as
// far as can be told: where it may not be opened for reading, it is not known.
bool OthersLock(int folder) {
  FileHandle readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!readable) return false;
  const bool others = OtherProcessLocks(readable.get());
  // The close drops the marker of a hold of this process there: it is put back.
  CloseFolder(readable);
  return others;
}

bool HeldAbove(int folder) {
  struct stat judged;
  if (::fstat(folder, &judged) != 0) return false;
  FileHandle start(::openat(folder, ".", kPathFlags));
  if (!start) return false;
  HolderJudge judge(folder, judged);
  const std::optional<std::vector<LockLine>> locks = ReadLocks();
  const std::vector<detail::Mount> mounts = detail::ReadMountTable();
  struct Folder {
    FileHandle handle;
    struct stat info;
    std::optional<detail::FileSystemPlace> place;
  };
  std::vector<Folder> todo;
  std::set<FolderKey> seen{KeyOf(judged)};
  std::vector<LockPlace> met;                        // where /proc/locks may name the folders met
  std::set<std::pair<unsigned, unsigned>> unplaced;  // file systems with folders above unseen
  constexpr std::size_t kMostFolders = 100000;
  std::optional<detail::FileSystemPlace> startPlace = detail::PlaceOf(start.get(), mounts);
  todo.push_back({std::move(start), judged, std::move(startPlace)});
  // Up from each folder met, through ".." of every place that shows it.
  while (!todo.empty()) {
    Folder at = std::move(todo.back());
    todo.pop_back();
    met.push_back(LockPlaceOf(at.info, at.place));
    std::vector<FileHandle> views;
    views.push_back(std::move(at.handle));
    if (!at.place) {
      unplaced.insert({major(at.info.st_dev), minor(at.info.st_dev)});  // where it lies is not told
    } else if (!OpenOtherViews(at.info, *at.place, mounts, views)) {
      unplaced.insert({at.place->major, at.place->minor});
    }
    for (const FileHandle& view : views) {
      // A folder above that may not be passed ends that way up.
      FileHandle up(::openat(view.get(), "..", kPathFlags));
      struct stat info;
      if (!up || ::fstat(up.get(), &info) != 0) continue;
      if (!seen.insert(KeyOf(info)).second) continue;  // a root's ".." is itself
      if (seen.size() > kMostFolders) return true;     // too many to look at: it cannot be told
      if (HeldHere(info)) return true;
      std::optional<detail::FileSystemPlace> place = detail::PlaceOf(up.get(), mounts);
      const LocksOnFolder there =
          locks ? LookAtLocks(*locks, LockPlaceOf(info, place), judge, true, false)
                : LocksOnFolder{};
      if (there.held) return true;
      // A marker of another process there that /proc/locks does not list (one of a process
      // outside the PID namespace of /proc, or without /proc/locks) has a holder who cannot
      // be named: it counts.
      if (!there.othersListed && OthersLock(up.get())) return true;
      todo.push_back({std::move(up), info, std::move(place)});
    }
  }
  if (!locks || unplaced.empty()) return false;
  // Where no mount shows some folder above, a job's hold anywhere on that file system, on no
  // folder met, may be on it: such a marker of a job that could write the folder counts.
  for (const LockLine& lock : *locks) {
    if (lock.flock || lock.exclusive || !lock.whole ||
        !unplaced.contains({lock.major, lock.minor}) ||
        std::any_of(met.begin(), met.end(),
                    [&](const LockPlace& p) { return LockIsOn(lock, p); })) {
      continue;
    }
    if (LockCounts(lock, judge, true, false)) return true;
  }
  return false;
}

}  // namespace mirvane
