#pragma once
// A page's doctype, found as a browser's tokenizer finds it, and the document mode it gives.
#include <cstddef>
#include <string_view>

#include "files/Types.h"

namespace mirvane {

// The document modes a doctype gives a page.
enum class DocumentMode { kNoQuirks, kLimitedQuirks, kQuirks };

// The longest doctype that the protected page carries as it stands: with "<HTML>" after it,
// its line stays shorter than banner line 4 (172 bytes), and the charset line stays well
// inside the first 1,024 bytes that browsers look at.
inline constexpr std::size_t kLongestCarriedDoctype = 165;

// The source text of the page's doctype, from "<!" to its ">" (or to the end of the text when
// it has none): the first doctype of the text, after an optional UTF-8 byte-order mark, white
// space, comments and <?...> processing instructions, and before anything else. Empty when the
// page has none there, as a browser then ignores any later one.
std::string_view FindDoctype(std::string_view bytes);

// The mode that a browser gives a page whose doctype is this source text (empty: none, which
// is quirks mode), by the HTML standard's rules on its name and identifiers.
DocumentMode DoctypeMode(std::string_view doctype);

// The doctype that the protected page carries for a page: its own on one line (each CR and
// LF a space) when that is at most kLongestCarriedDoctype bytes and keeps its identifiers;
// else the shortest doctype that gives the same mode ("<!DOCTYPE html>" for no-quirks mode,
// an XHTML 1.0 Frameset public identifier for limited-quirks mode, none for quirks mode).
Text CarriedDoctype(std::string_view bytes);

}  // namespace mirvane
