#pragma once
// The protected page and the single-file transforms.
#include <stdexcept>
#include <string_view>

#include "codec/Types.h"

namespace mirvane {

// Raised by DecodePayload for a page that is not a protected page.
class NotProtectedPage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The 24 lines of the protected page that carries the given payload.
LineList ProtectedPageLines(std::string_view payload);

// The payload of a loaded page: in the first line that begins with var Words=", else in the
// longest line (the first of equals), the bytes between its first double quote and its last.
// Throws std::runtime_error for an empty list.
Text ExtractPayload(const LineList& page);
// The same as a view into the list.
std::string_view ExtractPayloadView(const LineList& page);
// The page's content in the active code page. Throws as ExtractPayload does, and
// NotProtectedPage when no line holds "unescape(" or the payload is not escaped text.
Text DecodePayload(const LineList& page);

// True for text made only of what the escaper (or a browser's escape) writes: ASCII letters,
// digits, @*_+-./ and "%" followed by two hexadecimal digits or by "u" and four. Empty too.
// Defined with the unescaper (codec/Escape.h declares it as well).
bool IsEscapedText(std::string_view payload);

// Neither lets an error out: every failure is the result false. The target is written only
// when the whole result is ready, and replaced atomically.
bool EncodeHtmlFile(LineList& source, LineList& page, const Text& sourcePath, const Text& targetPath);
bool DecodeHtmlFile(LineList& source, LineList& output, const Text& sourcePath, const Text& targetPath);
// The same, with the source file's bytes already read (a batch job that has just copied the
// file to its backup hands over the bytes it copied).
bool EncodeHtmlBytes(Text sourceBytes, LineList& source, LineList& page, const Text& targetPath);
bool DecodeHtmlBytes(Text sourceBytes, LineList& source, LineList& output, const Text& targetPath);

}  // namespace mirvane
