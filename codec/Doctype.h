#pragma once
// A page's doctype, found as a browser's tokenizer finds it, and the document mode it gives;
// the words in a page's head that crawlers read.
#include <cstddef>
#include <string_view>

#include "base/Types.h"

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

// What a crawler that runs no script reads in the page's head, for the protected page's head:
// the first <title> and the first <meta name="description"> and <meta name="keywords"> that
// hold a content attribute, as markup of one line: <title>, the title's source bytes,
// </title>, then each <meta name="..." content="..."> with its name's and content's source
// bytes. A line break in them is written &#10; (which a browser reads as the line break it
// makes of one) and a double quote in a value &quot;, so they mean what they meant in the
// source. Taken as a browser's tokenizer reads the head, and only while it is certain: the
// reading stops at anything but white space, comments, doctypes, the tags html, head, meta,
// link, base, title, style and script (a script that holds "<!--" stops it), and the end tag
// of head, so a title inside svg, in a comment or after the body's first text is never taken.
// Empty when there is none.
Text CrawlerHead(std::string_view bytes);

// CarriedDoctype and CrawlerHead of a page, read in one pass over its start.
struct PageHead {
  Text doctype;
  Text words;
};
PageHead ReadPageHead(std::string_view bytes);

}  // namespace mirvane
