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

// Why a transform failed.
enum class PageFailure {
  kNone,
  kReadFailed,        // the source could not be opened or read (error: the errno value)
  kWriteFailed,       // the target could not be made or written (error: the errno value)
  kNulByte,           // encoding: the source holds a NUL byte, which the page cannot carry
  kNotProtectedPage,  // decoding: the source is not a protected page
  kUnrepresentable,   // decoding: the text holds a character its charset cannot write
  kOutOfMemory,
};

// What a transform did: its failure, if any, and the charset the page was read in.
struct PageOutcome {
  PageFailure failure = PageFailure::kNone;
  int error = 0;   // the system's error number, for read and write failures
  Text detail;     // English words on the failure (the path and the system's message)
  Text charset;    // the charset the page's text was read or written in, e.g. "GBK"
  bool ok() const { return failure == PageFailure::kNone; }
};

// The cores of the transforms, on a source's bytes already read: fill the second list with
// the lines to save. Nothing is written; nothing is thrown.
PageOutcome EncodePageLines(Text sourceBytes, LineList& source, LineList& page);
PageOutcome DecodePageLines(Text sourceBytes, LineList& source, LineList& output);

// Neither lets an error out: every failure is the result false. The target is written only
// when the whole result is ready, and replaced atomically.
bool EncodeHtmlFile(LineList& source, LineList& page, const Text& sourcePath, const Text& targetPath);
bool DecodeHtmlFile(LineList& source, LineList& output, const Text& sourcePath, const Text& targetPath);
// The same, telling why a transform failed.
bool EncodeHtmlFile(LineList& source, LineList& page, const Text& sourcePath, const Text& targetPath,
                    PageOutcome& outcome);
bool DecodeHtmlFile(LineList& source, LineList& output, const Text& sourcePath, const Text& targetPath,
                    PageOutcome& outcome);
// The same, with the source file's bytes already read (a batch job that has just copied the
// file to its backup hands over the bytes it copied).
bool EncodeHtmlBytes(Text sourceBytes, LineList& source, LineList& page, const Text& targetPath);
bool DecodeHtmlBytes(Text sourceBytes, LineList& source, LineList& output, const Text& targetPath);

}  // namespace mirvane
