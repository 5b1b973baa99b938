#pragma once
// Loading a file as a line list, saving a line list as a file, and the single-file transforms:
// the codec's work on a page's bytes (codec/ProtectedPage.h, codec/LineFile.h) with the file
// services reading and writing them.
#include "base/Types.h"
#include "codec/LineFile.h"
#include "codec/ProtectedPage.h"
#include "files/FileError.h"

namespace mirvane {

// Replaces the list's content with the lines of the file. Throws FileError.
void LoadLineList(const Text& path, LineList& lines);
// Writes every line followed by CR LF, replacing the target atomically. Throws FileError.
void SaveLineList(const Text& path, const LineList& lines);

// Neither lets an error out: every failure is the result false, the codec's refusals
// (EncodePageLines, DecodePageLines) included. The target is written only when the whole result is ready, and replaced
// atomically.
[[nodiscard]] bool EncodeHtmlFile(LineList& source, LineList& page, const Text& sourcePath,
                                  const Text& targetPath);
[[nodiscard]] bool DecodeHtmlFile(LineList& source, LineList& output, const Text& sourcePath,
                                  const Text& targetPath);
// The same, telling why a transform failed.
[[nodiscard]] bool EncodeHtmlFile(LineList& source, LineList& page, const Text& sourcePath,
                                  const Text& targetPath, PageOutcome& outcome);
[[nodiscard]] bool DecodeHtmlFile(LineList& source, LineList& output, const Text& sourcePath,
                                  const Text& targetPath, PageOutcome& outcome);
// The same, with the source file's bytes already read (a batch job that has just copied the
// file to its backup hands over the bytes it copied).
[[nodiscard]] bool EncodeHtmlBytes(Text sourceBytes, LineList& source, LineList& page,
                                   const Text& targetPath);
[[nodiscard]] bool DecodeHtmlBytes(Text sourceBytes, LineList& source, LineList& output,
                                   const Text& targetPath);

}  // namespace mirvane
