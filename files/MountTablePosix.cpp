// The mount table of this process (/proc/self/mountinfo) and where an open folder lies within
// its file system, whatever mount shows it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string_view>

#include "files/InternalPosix.h"

namespace mirvane::detail {
namespace {

// Undoes the octal escapes (\040 for a blank...) of a field of /proc/self/mountinfo.
Text UnescapeMountField(std::string_view field) {
  Text text;
  for (std::size_t at = 0; at < field.size(); ++at) {
    // A backslash without three octal digits after it is kept as it is; the size test keeps
    // digit() inside the field. "\134" gives 1*64 + 3*8 + 4 = 92, a backslash.
    if (field[at] == '\\' && field.size() - at >= 4) {
      const auto digit = [&](std::size_t i) {
        return field[at + i] >= '0' && field[at + i] <= '7';
      };
      if (digit(1) && digit(2) && digit(3)) {
        text += static_cast<char>((field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 +
                                  (field[at + 3] - '0'));
        at += 3;
        continue;
      }
    }
    text += field[at];
  }
  return text;
}

// The mount that the descriptor was opened through, as /proc/self/fdinfo names it.
std::optional<long> MountIdOf(int fd) {
  const Text info = ReadProcFile(("/proc/self/fdinfo/" + std::to_string(fd)).c_str());
  const std::size_t at = info.find("mnt_id:");
  long id = 0;
  // The 7 is the length of "mnt_id:", and %ld skips the blanks after it. An fdinfo file that
  // cannot be opened reads as empty text and so gives nothing here.
  if (at == Text::npos || std::sscanf(info.c_str() + at + 7, "%ld", &id) != 1) return std::nullopt;
  return id;
}

}  // namespace

Text ReadProcFile(const char* path, int* openError) {
  FileHandle file(::open(path, O_RDONLY | O_CLOEXEC));
  // errno is taken before any other call can change it; openError lets a caller tell a file that
  // did not open from an empty one.
  if (openError) *openError = file ? 0 : errno;
  Text text;
  if (!file) return text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // A read error ends the loop as the end of the file does: the text read so far is returned.
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

std::vector<Mount> ReadMountTable() {
  const Text table = ReadProcFile("/proc/self/mountinfo");
  std::vector<Mount> mounts;
  for (std::size_t line = 0; line < table.size();) {
    std::size_t end = table.find('\n', line);
    if (end == Text::npos) end = table.size();
    const std::string_view text(table.data() + line, end - line);
    line = end + 1;
    // mount-id parent-id major:minor root mount-point ...
    std::vector<std::string_view> fields;
    // Stops after the fifth field, since the rest of the line is not needed.
    for (std::size_t at = 0; at < text.size() && fields.size() < 5;) {
      const std::size_t blank = std::min(text.find(' ', at), text.size());
      fields.push_back(text.substr(at, blank - at));
      at = blank + 1;
    }
    Mount mount;
    // The fields are views into the table with no terminator, so sscanf gets copies. A line that
    // does not parse is left out and the others still count.
    if (fields.size() < 5 || std::sscanf(Text(fields[0]).c_str(), "%ld", &mount.id) != 1 ||
        std::sscanf(Text(fields[2]).c_str(), "%u:%u", &mount.major, &mount.minor) != 2) {
      continue;
    }
    mount.root = UnescapeMountField(fields[3]);
    mount.point = UnescapeMountField(fields[4]);
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

bool PathWithin(const Text& path, const Text& around) {
  if (around == "/" || path == around) return true;
  // The slash test keeps "/a/bc" out of "/a/b": the character at index 4 is "c".
  return path.size() > around.size() && path.starts_with(around) && path[around.size()] == '/';
}

// Needs PathWithin(path, around) to hold. The result is empty or starts with "/".
Text PathBelow(const Text& path, const Text& around) {
  if (path == around) return Text();
  return around == "/" ? path : path.substr(around.size());
}

std::optional<FileSystemPlace> PlaceOf(int folder, const std::vector<Mount>& mounts) {
  const std::optional<long> mountId = MountIdOf(folder);
  if (!mountId) return std::nullopt;
  // The folder's path as this process sees it.
  char buffer[PATH_MAX + 1];
  const ssize_t length =
      ::readlink(("/proc/self/fd/" + std::to_string(folder)).c_str(), buffer, sizeof buffer - 1);
  if (length <= 0 || buffer[0] != '/') return std::nullopt;
  const Text seen(buffer, static_cast<std::size_t>(length));
  if (seen.ends_with(" (deleted)")) return std::nullopt;
  // Matched by id, because mounts stacked on one point share its path.
  const auto mount =
      std::find_if(mounts.begin(), mounts.end(), [&](const Mount& m) { return m.id == *mountId; });
  if (mount == mounts.end() || !PathWithin(seen, mount->point)) return std::nullopt;
  // The root's own path is "/"; below it, a path never ends in "/".
  Text path = PathBelow(seen, mount->point);
  // With root "/srv/data" mounted at "/mnt", "/mnt/a" becomes "/a" and then "/srv/data/a". A root
  // of "/" is not prepended, as that would give "//a".
  if (mount->root != "/") path = mount->root + path;
  if (path.empty()) path.push_back('/');
  return FileSystemPlace{mount->major, mount->minor, std::move(path), mount->id};
}

}  // namespace mirvane::detail
