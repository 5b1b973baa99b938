#pragma once
// The file services of the program: the one place that talks to the file system.
// Paths are the file system's own bytes.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "codec/Types.h"

namespace mirvane {

// True for a regular file (a link to one counts); false for folders, missing paths, errors.
bool IsExistingFile(const Text& path);
// True for a folder (a link to one counts).
bool IsExistingFolder(const Text& path);

// The whole file's bytes. Throws FileError (codec/LineFile.h) when it cannot be opened or read.
Text ReadWholeFile(const Text& path);

// Replaces the content of path with the given pieces, written one after another.
// Atomic: a temporary file in the target's folder renamed over the target, keeping its
// permission bits; a link is written through. On any failure the target keeps its old
// bytes, the temporary file is removed and FileError is thrown.
void WriteFileAtomically(const Text& path, const std::vector<std::string_view>& pieces);

// As above, with the content made by produce, which hands it to the sink piece by piece
// (nothing is concatenated). An exception from produce is a failure like any other: the
// temporary file is removed and the exception goes on.
using ByteSink = std::function<void(std::string_view)>;
void WriteFileAtomically(const Text& path, const std::function<void(const ByteSink&)>& produce);

// Byte copy of source over target, atomically as above. Returns false on any failure.
bool CopyFileAtomically(const Text& source, const Text& target);
// The same, reading the source whole; on success copied holds the bytes that were copied.
bool CopyFileAtomically(const Text& source, const Text& target, Text& copied);

// Removes a file (not a folder). Returns false on any failure.
bool RemoveFile(const Text& path);

// The last-modification time of a file, or nothing when it cannot be read.
std::optional<std::time_t> LastWriteTime(const Text& path);

// One entry of a folder listing.
struct FolderEntry {
  Text name;
  bool isFolder = false;  // a real folder; a link to a folder is not one
  bool isPlainFile = false;  // listed as a regular file (no link): no need to ask again
};
// Every entry of a folder ("." and ".." included when the system lists them), in the
// system's order, read whole. Nothing when the folder cannot be listed.
std::optional<std::vector<FolderEntry>> ListFolder(const Text& folder);

}  // namespace mirvane
