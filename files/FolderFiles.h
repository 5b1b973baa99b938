#pragma once
// The folder jobs' file services: every call works relative to an open folder and never
// follows a symbolic link, so a name swapped for a link between a listing and an action
// cannot send the action anywhere else. Each returns a std::error_code (files/FileErrors.h).
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/Types.h"
#include "files/FileErrors.h"
#include "files/Files.h"

namespace mirvane {

// The result of a service below: empty when it worked, a system error, or a FileErrc
// (files/FileErrors.h, which holds the rule for the whole file layer).
// What a listing says an entry is, without following a link. A name that the code page
// cannot hold (Windows names are wide text) is kUnnamed, or kUnnamedFolder for a folder: its
// name then stands in with "?" for what cannot be written, and names no file, so nothing
// can be done with it but report it.
enum class EntryKind { kFile, kFolder, kLink, kOther, kUnnamed, kUnnamedFolder };

struct FolderEntry {
  Text name;
  EntryKind kind = EntryKind::kOther;
};

// Opens the folder at path (a link the user named is followed) for listing. Empty or the error.
// This and the other openings of a folder below list it without moving its access time
// where the system allows (Linux: the folder's owner, or a privileged process).
[[nodiscard]] std::error_code OpenFolder(const Text& path, FileHandle& folder);
// Opens the subfolder name of parent without following a link. Empty, kIsSymbolicLink for
// a link, or the error (ENOTDIR for something that is no folder).
[[nodiscard]] std::error_code OpenSubfolder(int parent, const Text& name, FileHandle& folder);
// Opens the folder again as a new description (its own listing position).
[[nodiscard]] std::error_code ReopenFolder(int folder, FileHandle& again);
// The identity of an open folder, to check that ".." still leads back to it.
struct FolderIdentity {
  std::uint64_t device = 0;  // the device, or on Windows the volume's serial number
  std::uint64_t inode = 0;   // the inode, or on Windows the file index
};
[[nodiscard]] std::error_code IdentifyFolder(int folder, FolderIdentity& identity);
// Whether the open folder is the folder of identity outer or lies below it, going up through
// ".." to the root (across mounts, so a folder reached by two names is caught under either;
// on Windows through its final path, see FolderHold). Empty or the error (EXDEV where what is
// above a root cannot be told).
[[nodiscard]] std::error_code FolderLiesWithin(int folder, const FolderIdentity& outer,
                                               bool& within);
// Whether the open folder outer is the open folder inner or holds it, as their file system
// sees them: whatever names or mounts lead to either (a bind mount shows a folder at a second
// place, where ".." leads elsewhere). Nothing when the system does not tell.
[[nodiscard]] std::optional<bool> FolderHolds(int outer, int inner);
// Opens the parent of an open folder through "..", and checks that it is the folder that
// had the given identity: empty, kFolderMoved, or the error.
[[nodiscard]] std::error_code OpenParentFolder(int child, const FolderIdentity& expected,
                                               FileHandle& parent);

// Every entry of an open folder but "." and "..", sorted by the bytes of their names, from
// the start of the listing however far this description was listed before. Empty or the error.
[[nodiscard]] std::error_code ListFolder(int folder, std::vector<FolderEntry>& entries);

// The last-modification time of a name of the folder, a link's own; nothing when it cannot
// be read.
std::optional<std::time_t> ModifiedAt(int folder, const Text& name);

// A regular file of a folder, opened without following a link and read whole.
struct OpenedFile {
  FileHandle handle;   // read-write when the file may be written, else read-only
  std::error_code writeError;  // empty when it may be written, else why not
  mode_t mode = 0;     // the file's type and permission bits
  OwnerId owner = 0;
  GroupId group = 0;
  std::time_t modified = 0;
  std::size_t size = 0;  // when it was opened
#ifndef _WIN32
  // Its access and modification times when it was opened, before a read could move the
  // access time on (Windows keeps no access time of a read: it has no need of them).
  timespec accessedAt{};
  timespec modifiedAt{};
#endif
  Text bytes;
};
// Opens a regular file of the folder without reading it (bytes stays empty). Empty,
// kIsSymbolicLink, kNotRegularFile or the error. With forWriting the file is opened for
// reading and writing where that is allowed (writeError tells when it is not); without, for
// reading only.
[[nodiscard]] std::error_code OpenFileAt(int folder, const Text& name, bool forWriting,
                                         OpenedFile& file);
// The same, and reads the whole file into bytes.
[[nodiscard]] std::error_code ReadFileAt(int folder, const Text& name, bool forWriting,
                                         OpenedFile& file);

// Whether name may be replaced by a new regular file: empty when it is missing or a regular
// file, kIsSymbolicLink, kNotRegularFile, or the error.
[[nodiscard]] std::error_code CheckReplaceableAt(int folder, const Text& name);

// For a look that nobody can see (a dry run): the same as ReadFileAt without forWriting, but
// the file is opened for reading only, never for writing (a watcher sees no write), and
// without moving its access time where the system allows it (Linux: the file's owner, or a
// privileged process). With checkWriting, writeError tells what an open for writing would
// meet (no permission, a read-only file system, an immutable or append-only file), found
// without one.
[[nodiscard]] std::error_code PeekFileAt(int folder, const Text& name, bool checkWriting,
                                         OpenedFile& file);
// What ReplaceFileAt of name, or RemoveFileAt of it where it exists, would meet, found
// without writing or opening anything for writing: empty, kIsSymbolicLink or
// kNotRegularFile as CheckReplaceableAt says, or the system error: a folder that may not be
// written (no permission, a read-only file system, an immutable folder), a file there that
// is immutable or append-only (or read-only, on Windows), a name that an append-only or
// sticky folder keeps. With writable, a file there must also be one that may be opened for
// writing, as the jobs require of a page they replace.
[[nodiscard]] std::error_code PredictReplaceAt(int folder, const Text& name, bool writable);
// Whether a file that ReplaceFileAt writes in the folder in place of like would have like's
// owner and group (ownerChanged would stay unset), as far as can be told beforehand.
[[nodiscard]] bool WouldKeepOwner(int folder, const OpenedFile& like);

// Writes the content made by produce as the file name of the folder, in place of what is
// there: a temporary file of the folder made with mode 0600, given the owner and group
// (where allowed), the extended attributes (POSIX ACLs among them; one that the file system
// refuses is left out) and then the mode of like before its first byte, and renamed over
// name last. On failure the temporary file is gone and name is as it was. Empty or the error;
// on success modified holds the new file's last-modification time. Where the owner or group
// of like cannot be given (a job that is not privileged), the new file grants its group
// nothing that like granted to its own group (the group bits, or the owning group's ACL
// entry), and ownerChanged (when given) is set.
using ByteProducer = std::function<void(const ByteSink&)>;
[[nodiscard]] std::error_code ReplaceFileAt(int folder, const Text& name, const OpenedFile& like,
                                            mode_t mode, const ByteProducer& produce,
                                            std::time_t& modified, bool* ownerChanged = nullptr);

// Copies the regular file name of from to the same name in to, as ReplaceFileAt writes: same
// bytes, mode, owner and group (where allowed) and extended attributes, and then the same
// access and modification times. Neither name is followed if it is a link. Empty,
// kIsSymbolicLink, kNotRegularFile or the error.
[[nodiscard]] std::error_code CopyFileAt(int from, const Text& name, int to);

// Gives the file name of the folder (a link's own times, never followed) the access and
// modification times of the open file like. Empty or the error.
[[nodiscard]] std::error_code CopyTimesAt(int folder, const Text& name, int like);

// Gives the file name of the folder (a link's own times, never followed) the access and
// modification times that the file like had when it was opened, as cp -p keeps them. Empty or
// the error.
[[nodiscard]] std::error_code KeepTimesAt(int folder, const Text& name, const OpenedFile& like);
// Opens the subfolder name of parent, making it first (mode 0700) when it is missing;
// created tells whether it was made. A link is not followed: kIsSymbolicLink. Empty or the
// error.
[[nodiscard]] std::error_code OpenOrMakeSubfolder(int parent, const Text& name, FileHandle& folder,
                                                  bool& created);

// Opens the folder at path (a link the user named is followed), making it first when it is
// missing: its missing parents with the mode that the umask leaves, the folder itself open to
// its owner alone (mode 0700); created tells whether it was made. Empty or the error.
[[nodiscard]] std::error_code OpenOrMakeFolder(const Text& path, FileHandle& folder, bool& created);

// The permission bits of an open file or folder; nothing when they cannot be read.
std::optional<mode_t> ModeOf(int fd);
// Sets the permission bits of the subfolder name of parent (not following a link). Empty or the
// error.
[[nodiscard]] std::error_code SetSubfolderMode(int parent, const Text& name, mode_t mode);
// Sets the permission bits of an open folder. Empty or the error.
[[nodiscard]] std::error_code SetFolderMode(int folder, mode_t mode);
// The last-modification time of an open file or folder, as exactly as the system keeps it.
struct ExactTime {
#ifdef _WIN32
  std::uint64_t ticks = 0;  // a FILETIME's 100-nanosecond ticks
#else
  timespec time{};
#endif
};
[[nodiscard]] std::error_code ModificationTimeOf(int fd, ExactTime& time);
// Gives an open folder that last-modification time, its access time left as it is. Empty or
// the error.
[[nodiscard]] std::error_code SetFolderModificationTime(int folder, const ExactTime& time);
// The access ACL of an open folder, as the bytes of its extended attribute; empty when it
// has none beyond its mode (or on a system without them).
Text AccessAclOf(int folder);
// Gives an open folder that access ACL, which sets its permission bits as well. An empty one
// changes nothing. Empty or the error.
[[nodiscard]] std::error_code SetFolderAccessAcl(int folder, const Text& acl);
// Whether this process may make and remove names in an open folder.
[[nodiscard]] bool MayWriteInFolder(int folder);

// Removes the file name of the folder (a link itself, never what it points to; never a
// folder). Empty or the error.
[[nodiscard]] std::error_code RemoveFileAt(int folder, const Text& name);
// The same, and held keeps a descriptor of the removed file (opened only as a path, without
// following a link, unless held is open already), so that the file is freed when held closes
// rather than at once.
[[nodiscard]] std::error_code RemoveFileAt(int folder, const Text& name, FileHandle& held);

// A job's hold on one folder: while it lasts, no other job works in that folder, whatever
// path led either job there.
//
// Locks are taken on the folder itself (its device and inode, on Windows its volume's serial
// number and file index), never on a path, and only where a job works: a job holds its top
// folder for the whole job and each folder of its walk's current branch while the walk is in
// it or below it, however deep (a descriptor a level; a folder deeper than the descriptors
// go gets a failed row).
// No folder above the job's is locked; one above that another job holds refuses the job at
// its start (FolderLock::Take, HeldAbove), which is a courtesy: the guarantee is the hold of
// each folder itself. The folders above are the folder's true ancestors, whatever led to it:
// on Linux those above every place where a mount shows it (a bind mount of a subfolder shows
// it as the mount's root, whose ".." leads out of its file system to the folder above the
// mount point), found through the mount table (/proc/self/mountinfo names each mount's root
// within its file system); on Windows those of its final path.
//
// Linux: the hold is an exclusive flock on a description of the folder of its own (it stands
// for the inode, so bind mounts, renames and two jobs of one process all meet it), a POSIX
// read lock on the folder as a second marker, and an entry in a table of this process's
// holds. A folder that someone else locks is held by them only if that holder could write
// the folder (root; the owner with u+wx; a user or group the ACL lets write and search; the
// owning group with g+wx; anyone with o+wx): /proc/locks names each lock's process, and its
// /proc/PID/status the credentials. A holder is judged by the least privileged of its ids:
// each of its user ids (real, effective, saved, file system) with each of its group ids and
// its supplementary groups must be able to write. A user who may only read a folder is
// still that user when the process holding the lock runs a set-user-ID root program (judged
// by its most privileged id, such a user could keep every job off the folder, root's too);
// a job run through a set-user-ID wrapper is judged by the user who ran it. A holder who
// cannot be looked at counts: one whose status may not be read (/proc mounted with hidepid),
// one of a lock listed with no process, and one of a lock in the way (or of a marker on a
// folder above, seen by F_GETLK) that /proc/locks does not list on the folder: /proc/locks
// of a PID namespace leaves out the locks of processes outside it (a job on the host, seen
// from a container). A lock whose process has ended (a signal 0 finds none, where /proc
// numbers processes as this one does) is passed over: a job's hold ends with its process,
// which hands no descriptor on. Any other lock is passed over: when its flock stands in the
// way, the hold is the POSIX read lock alone. A read lock on a folder can never be refused
// (no one can open a folder for writing to take a write lock on it), so no one can block that
// marker, and the jobs keep apart by looking, once their own marker stands, at the markers of
// others: a job that sees another writer's marker (or flock) gives way. Two jobs taking one
// folder at the same instant may both give way; neither works there. A job of a user who
// could not write a folder thus holds it against no one; it cannot change its pages either.
// What this leaves:
// - With /proc mounted hidepid, anyone who may read a folder can keep the jobs of others off
//   it and every folder below it, for as long as they like, by a flock on it (root finds them
//   with fuser); so can a process outside the PID namespace of /proc, by a flock on the
//   folder or a POSIX lock on a folder above.
// - A process that closes any descriptor of a folder drops its POSIX locks on it: the walk
//   and the hold put the marker back after each close of their own and before each file, so
//   a close elsewhere in the process (a folder picker listing the folder) leaves it missing
//   until then. It matters only while another user's flock stands on the folder.
// - A lock whose process has ended, and whose number another process has since taken, is
//   judged as that process's.
// - Without /proc/locks no holder can be named: any flock in the way refuses, a job that took
//   the folder while another user's flock stood there is not seen, and above, any POSIX lock
//   of another process counts. On btrfs, whose locks are listed under the file system's
//   device rather than the subvolume's, a folder of another subvolume with the same inode
//   number is taken for the folder.
// - A folder above that may not be searched ends the look that way up: a job of someone who
//   may pass it, held there, is not seen; one that may not be read is looked at through
//   /proc/locks alone.
// - Where no mount of this mount namespace shows some folder above (a container's volume, a
//   bind mount of a file system mounted nowhere else here, a btrfs subvolume mounted alone),
//   a job's marker anywhere on that file system, on no folder met, counts as if it stood
//   there: two jobs of users who could write one another's folders do not run at once on
//   such a file system. A marker that /proc/locks leaves out (of a process outside its PID
//   namespace) is not seen there.
// - A holder with the right to pass any permission check but no uid 0 (a capability alone)
//   is not honoured.
//
// Windows: the hold is a named kernel object, "Local\\Mirvane.Folder.Local.<serial>.<index>"
// (and "Global\\Mirvane.Folder.Global.<serial>.<index>" where the process may make one there,
// which every session sees), that lives while a hold has it open; a second hold of the folder
// finds it there. A folder's listing by other programs is not disturbed. The names of a
// session are its own user's to make (and an administrator's, who may write anything), so no
// other user can squat them; a job of another user in another session is seen only when one
// of the two may make global names. The folders above a folder are those of its final path,
// which shows a substituted drive's folder by its true path. Under Wine a drive letter may
// stand for any Unix folder (a link in the prefix's dosdevices folder), and a final path stops
// at the root of the deepest drive that holds the folder; Wine 8 shows no link's target and
// opens no "..", so that drive's folder is looked for among the places a drive's folder may
// be: the Unix root (Z:), the prefix's drive_<letter> (C:) and each mount point. Found there,
// the look goes on above it. What this leaves:
// - Under Wine, what is above a drive whose folder is in none of those places (one mapped
//   onto any other folder) is not known: a hold of any folder not met, by another process of
//   the session or a global one, refuses the job.
// - The folders above a network share's root, on the server, are not seen.
class FolderHold {
 public:
  FolderHold() = default;
  FolderHold(FolderHold&& other) noexcept;
  FolderHold& operator=(FolderHold&& other) noexcept;
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;
  ~FolderHold() { Release(); }
  explicit operator bool() const { return folder_.get() >= 0; }
  // The held folder, open for as long as the hold lasts.
  int Descriptor() const { return folder_.get(); }
  const FolderIdentity& Identity() const { return identity_; }
  // Puts the second marker back, should a close in this process have dropped it.
  void Mark() const;
  void Release();

 private:
  friend std::error_code HoldFolder(FileHandle& folder, FolderHold& hold);
  FileHandle folder_;
  FolderIdentity identity_;
  void* local_ = nullptr;   // Windows: the named object of the session
  void* global_ = nullptr;  // and the one every session sees, where it could be made
};

// Holds the open folder (a description of its own, which the hold then keeps; on a refusal it
// is closed). Empty, kFolderBusy when another job holds it, or the error.
[[nodiscard]] std::error_code HoldFolder(FileHandle& folder, FolderHold& hold);

// Closes a descriptor of a folder, and puts back the marker of a hold of this process on the
// same folder, which the close may have dropped.
void CloseFolder(FileHandle& folder);

// Whether a job holds the open folder (one this process holds included), as far as can be
// told; taking nothing. For a walk that holds nothing (a dry run), to show what a job would
// meet.
[[nodiscard]] bool HeldByAJob(int folder);

// Whether a job that could write the open folder holds a folder above it: its true ancestors
// and those of every other place where it is shown (see FolderHold, which says what is
// taken for held where it cannot be told).
[[nodiscard]] bool HeldAbove(int folder);

#ifdef _WIN32
// Tests only: called with the name each time a subfolder of a folder has been opened, before
// it is checked against the folder's listing (Wine follows a link that it is asked not to).
void SetSubfolderOpenedHookForTests(std::function<void(const Text&)> hook);
#endif

// A job's hold on its top folder (see FolderHold), taken without waiting. Descriptor() is
// open on the folder for as long as the lock is held.
class FolderLock {
 public:
  enum class State { kLocked, kBusy, kUnavailable };
  // Opens the folder at path (a link in it is followed: the user named it) and holds it
  // without waiting. kBusy when another job holds it or a folder above it (see HeldAbove);
  // kUnavailable when the folder cannot be opened or held (error then holds why).
  [[nodiscard]] static std::shared_ptr<FolderLock> Take(const Text& path, State& state,
                                                        std::error_code& error);
  int Descriptor() const { return hold_.Descriptor(); }
  void Release() { hold_.Release(); }

  explicit FolderLock(FolderHold hold) : hold_(std::move(hold)) {}

 private:
  FolderHold hold_;
};

}  // namespace mirvane
