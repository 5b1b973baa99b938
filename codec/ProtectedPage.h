#pragma once
// The protected page and the transforms of a page's bytes (batch/PageFiles.h reads and
// writes the files).
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "codec/CodePage.h"
#include "base/Types.h"

namespace mirvane {

// Raised by ExtractPayload and DecodePayload for a page that is not a protected page.
class NotProtectedPage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised by DecodePayload when the page's text holds a character that the charset it is to
// be written in cannot write.
class UnrepresentableText : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised by DecodePayload when the page's head declares a charset that the text cannot be
// written back in (one we do not serve, or a name no encoding has), or holds a <meta> that
// declares none: a decode never guesses the charset of a page that names one.
class UnservedCharset : public std::runtime_error {
 public:
  UnservedCharset(const std::string& label, const std::string& what)
      : std::runtime_error(what), label_(label) {}
  const std::string& label() const { return label_; }

 private:
  std::string label_;
};

// The 24 lines of the protected page that carries the given payload, for a page read in the
// charset, whose doctype line 7 carries (see CarriedDoctype) and whose head words line 8
// carries after the charset declaration (see CrawlerHead).
LineList ProtectedPageLines(std::string_view payload, Charset charset = Charset(),
                            std::string_view doctype = {}, std::string_view headWords = {});

// True for a protected page, by the one test that decoding, the folder jobs' skipping and
// their listing all use: its text (up to a NUL byte, as a loaded page ends there) holds
// the protected page's skeleton: a payload line that is exactly var Words=", escaped text of
// ASCII letters, digits and "%" only, and a closing quote; then, on lines of their own, the
// lines NewWords=unescape(Words); and document.write(NewWords); after it. Every page that
// the encoder writes is one, those of the earlier wrapper too (lines 7 and 8 plain <HTML> and
// <HEAD>). Reads the bytes as they are, so it can test a file's raw bytes; cheap enough to run
// over every file of a tree.
bool IsProtectedPage(std::string_view bytes);

// The payload of a loaded page: what its payload line (see IsProtectedPage) holds between
// var Words=" and the closing quote. Throws NotProtectedPage for a page without the skeleton.
Text ExtractPayload(const LineList& page);
// The same as a view into the list.
std::string_view ExtractPayloadView(const LineList& page);
// The page's content, written in the charset that line 8 declares (the one the page was read
// in; a byte-order mark before line 1 comes back before the text), or for a page of the
// earlier wrapper in the charset its text asks for (TextCharset: a leading U+FEFF, else a
// declaration in its first 1,024 code units, else the active code page). Line 8 is read as a
// browser reads its <meta> (any case, quotes or none, white space, attribute order, the
// http-equiv form), from the lines before the payload line; a page of the earlier wrapper has
// no <meta> there.
// Throws NotProtectedPage when the page is not a protected page (see IsProtectedPage),
// UnservedCharset when its head names a charset we cannot write back (or holds a <meta> that
// names none), and UnrepresentableText when the charset cannot write a character of the
// text: a decode never writes a stand-in.
Text DecodePayload(const LineList& page);
// The same, telling the charset the text was written in.
Text DecodePayload(const LineList& page, Charset& charset);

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
  kUnservedCharset,   // the page is in a charset that cannot be carried or written back
  kOutOfMemory,
};

// What a transform did: its failure, if any, and the charset the page was read in.
struct PageOutcome {
  PageFailure failure = PageFailure::kNone;
  int error = 0;  // the system's error number, for read and write failures
  Text detail;    // English words on the failure (the path and the system's message)
  Text charset;   // the charset the page's text was read or written in, e.g. "GBK"
  // Encoding: how that charset was decided (detected or fallen back to for an undeclared page).
  CharsetSource charsetSource = CharsetSource::kDeclared;
  bool ok() const { return failure == PageFailure::kNone; }
};

// The cores of the transforms, on a source's bytes already read: fill the second list with
// the lines to save. Nothing is written; nothing is thrown.
//
// Encoding reads the page in its charset (PageCharset: a UTF-8 byte-order mark, else the
// charset a <meta> in its first 1,024 bytes declares, else UTF-8 for valid UTF-8 beyond
// ASCII, else the active code page), writes the page with that charset declared and the
// source's doctype and its head words for crawlers, and refuses a source that holds a NUL
// byte (kNulByte), which the page could not carry, and one that a browser reads in a charset
// we cannot serve (kUnservedCharset: a UTF-16 byte-order mark, ISO-2022-JP or replacement
// declared), whose protected page would show differently. Decoding takes only protected pages
// (kNotProtectedPage), refuses a head that names a charset it cannot write back
// (kUnservedCharset) and text that its charset cannot write (kUnrepresentable).
// What a round trip keeps: every byte of every line; line breaks become CR LF, and the last
// line gains one.
[[nodiscard]] PageOutcome EncodePageLines(Text sourceBytes, LineList& source, LineList& page);
[[nodiscard]] PageOutcome DecodePageLines(Text sourceBytes, LineList& source, LineList& output);

// The outcome of an exception that left a transform's work: the refusals above and running
// out of memory, anything else as otherFailure with its words.
[[nodiscard]] PageOutcome OutcomeOfFailure(std::exception_ptr failure, PageFailure otherFailure);

}  // namespace mirvane
