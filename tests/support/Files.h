#pragma once
// Scratch folders for one test, and bytes put into files and read back.
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/time.h>
#endif

#include <cstdlib>
#include <random>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/Types.h"

namespace mirvane::test {

// A new folder named from pattern, whose last six characters "XXXXXX" are replaced (mkdtemp).
inline std::string MakeTemporaryFolder(std::string pattern) {
#ifdef _WIN32
  static std::mt19937_64 random{std::random_device{}()};
  const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (std::size_t i = pattern.size() - 6; i < pattern.size(); ++i)
      pattern[i] = letters[random() % (sizeof letters - 1)];
    std::error_code error;
    if (std::filesystem::create_directory(pattern, error)) return pattern;
  }
  throw std::runtime_error("cannot make a temporary folder");
#else
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  return pattern;
#endif
}

// A fresh folder under the system's temporary folder, removed with everything in it.
// Its path ends in "/".
class TempTree {
 public:
  TempTree() {
    root_ = MakeTemporaryFolder(
                (std::filesystem::temp_directory_path() / "mirvane-batch-XXXXXX").string()) +
            "/";
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const Text& root() const { return root_; }
  Text operator/(const Text& relative) const { return root_ + relative; }

  // Writes a file, making its folders first.
  Text Write(const Text& relative, const Text& bytes) const {
    const Text path = root_ + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  Text MakeFolder(const Text& relative) const {
    std::filesystem::create_directories(root_ + relative);
    return root_ + relative;
  }

 private:
  Text root_;
};

// A fresh folder under the system's temporary folder, removed with everything in it (made
// writable first). Its path has no "/" at its end.
class TempFolder {
 public:
  TempFolder() {
    path_ = MakeTemporaryFolder(
        (std::filesystem::temp_directory_path() / "mirvane-test-XXXXXX").string());
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  // The full path of a name inside the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The file's bytes, or "<missing>" when it cannot be read.
inline Text ReadBytes(const Text& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return Text(std::istreambuf_iterator<char>(in), {});
}

inline bool Exists(const Text& path) {
#ifdef _WIN32
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() !=
         std::filesystem::file_type::not_found;
#else
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
#endif
}

inline void SetModificationTime(const Text& path, std::time_t time) {
#ifdef _WIN32
  // The file clock of this runtime counts from the system clock's epoch.
  std::filesystem::last_write_time(
      path, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(time)));
#else
  const timeval times[2] = {{time, 0}, {time, 0}};
  if (utimes(path.c_str(), times) != 0) throw std::runtime_error("utimes");
#endif
}

}  // namespace mirvane::test
