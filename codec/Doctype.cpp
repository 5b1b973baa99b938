#include "codec/Doctype.h"

#include <array>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvane {
namespace {

bool IsSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool StartsNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
  if (at > text.size() || text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[at + i]) != Lower(prefix[i])) return false;
  }
  return true;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsNoCase(a, 0, b);
}

// The position after the ">" that ends the markup declaration or tag at `from`; npos when the
// text ends first.
std::size_t AfterClose(std::string_view text, std::size_t from) {
  const std::size_t close = text.find('>', from);
  return close == std::string_view::npos ? close : close + 1;
}

// The position after the first "-->" or "--!>" that begins at or after q; npos when there is
// none. The first ">" that two hyphens, or two hyphens and "!", precede (the one that begins
// first also ends first).
std::size_t AfterCommentEnd(std::string_view text, std::size_t q) {
  const char* const data = text.data();
  std::size_t at = q;
  while (at < text.size()) {
    const void* found = std::memchr(data + at, '>', text.size() - at);
    if (found == nullptr) break;
    const std::size_t close = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    if (close >= q + 2 && data[close - 1] == '-' && data[close - 2] == '-') return close + 1;
    if (close >= q + 3 && data[close - 1] == '!' && data[close - 2] == '-' &&
        data[close - 3] == '-')
      return close + 1;
    at = close + 1;
  }
  return std::string_view::npos;
}

// Where comments end. A page may hold a great many comments before its first tag, and a
// browser's tokenizer passes them in one linear pass; so does this. The positions where
// "-->" or "--!>" begins are found 64 bytes at a time, as a mask per block that is made once
// and kept while the comments pass through it, so going from one comment to the next costs
// a few instructions and never looks at a byte twice.
class CommentEnds {
 public:
  explicit CommentEnds(std::string_view text) : text_(text) {}

  // The position after the comment that "<!--" at p opens; npos when the text ends inside it.
  std::size_t After(std::size_t p) {
    const std::size_t n = text_.size();
    const std::size_t q = p + 4;
    if (q < n && text_[q] == '>') return q + 1;             // <!-->
    if (text_.substr(q).starts_with("->")) return q + 2;    // <!--->
    for (std::size_t at = q; at < n;) {
      const std::size_t base = at & ~std::size_t{63};
      if (base + 64 + 3 >= n) return AfterCommentEnd(text_, at);  // the last bytes
      if (base != base_) {
        EndsInBlock(base);
        base_ = base;
      }
      const std::uint64_t ahead = anyEnds_ >> (at - base);
      if (ahead != 0) {
        const std::size_t begin = at + static_cast<std::size_t>(__builtin_ctzll(ahead));
        // A branch, not arithmetic: "--!>" is rare, and the next comment need not wait on it.
        if (__builtin_expect(((bangEnds_ >> (begin - base)) & 1) != 0, 0)) return begin + 4;
        return begin + 3;
      }
      at = base + 64;
    }
    return std::string_view::npos;
  }

 private:
  // Bit i of ends_: "-->" begins at base + i; of bangEnds_: "--!>" does. The block and three
  // bytes after it are read.
  void EndsInBlock(std::size_t base) {
    const char* const data = text_.data() + base;
    std::uint64_t hyphen = 0, close = 0, bang = 0;
#if defined(__SSE2__)
    for (int i = 0; i < 4; ++i) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i));
      const auto bits = [&](char c) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(
                   _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c)))))
               << (16 * i);
      };
      hyphen |= bits('-');
      close |= bits('>');
      bang |= bits('!');
    }
#else
    for (int i = 0; i < 64; ++i) {
      hyphen |= static_cast<std::uint64_t>(data[i] == '-') << i;
      close |= static_cast<std::uint64_t>(data[i] == '>') << i;
      bang |= static_cast<std::uint64_t>(data[i] == '!') << i;
    }
#endif
    // The same masks moved by one to three bytes, with the bytes after the block.
    const auto next = [&](std::uint64_t mask, char c, int by) {
      std::uint64_t moved = mask >> by;
      for (int i = 0; i < by; ++i)
        moved |= static_cast<std::uint64_t>(data[64 + i] == c) << (64 - by + i);
      return moved;
    };
    const std::uint64_t hyphens = hyphen & next(hyphen, '-', 1);
    ends_ = hyphens & next(close, '>', 2);
    bangEnds_ = hyphens & next(bang, '!', 2) & next(close, '>', 3);
    anyEnds_ = ends_ | bangEnds_;
  }

  std::string_view text_;
  std::size_t base_ = std::string_view::npos;
  std::uint64_t ends_ = 0;
  std::uint64_t bangEnds_ = 0;
  std::uint64_t anyEnds_ = 0;
};

// A doctype token as the tokenizer makes it.
struct DoctypeToken {
  std::string name;
  std::optional<std::string> publicId;
  std::optional<std::string> systemId;
  bool forceQuirks = false;
  friend bool operator==(const DoctypeToken&, const DoctypeToken&) = default;
};

// Tokenizes the source text of a doctype ("<!DOCTYPE" and what follows, up to its ">").
// Line breaks reach the identifiers as LF, as the input stream makes them.
DoctypeToken Tokenize(std::string_view text) {
  std::string input;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      input += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      input += text[i];
    }
  }
  DoctypeToken token;
  const std::size_t n = input.size();
  std::size_t p = 9;  // after "<!DOCTYPE"
  auto skipSpaces = [&] {
    while (p < n && IsSpace(input[p])) ++p;
  };
  auto quirksEnd = [&] {
    token.forceQuirks = true;
    return token;
  };
  skipSpaces();
  if (p >= n || input[p] == '>') return quirksEnd();
  while (p < n && !IsSpace(input[p]) && input[p] != '>') token.name += Lower(input[p++]);
  if (p >= n) return quirksEnd();
  // An identifier after its keyword: a quoted string, ended by its quote; false (force-quirks)
  // when it is missing, cut short by ">" or by the end.
  auto identifier = [&](std::optional<std::string>& id) {
    skipSpaces();
    if (p >= n || (input[p] != '"' && input[p] != '\'')) return false;
    const char quote = input[p++];
    id.emplace();
    while (p < n && input[p] != quote && input[p] != '>') *id += input[p++];
    if (p >= n || input[p] == '>') return false;
    ++p;
    return true;
  };
  skipSpaces();
  if (p >= n) return quirksEnd();
  if (input[p] == '>') return token;
  const bool isPublic = StartsNoCase(input, p, "public");
  if (!isPublic && !StartsNoCase(input, p, "system")) return quirksEnd();
  p += 6;
  if (isPublic) {
    if (!identifier(token.publicId)) return quirksEnd();
    skipSpaces();
    if (p >= n) return quirksEnd();
    if (input[p] == '>') return token;
  }
  if (!identifier(token.systemId)) return quirksEnd();
  skipSpaces();
  if (p >= n) return quirksEnd();
  return token;  // anything else before ">" makes a bogus doctype, which is not forced quirky
}

// Public identifiers that begin so give quirks mode.
constexpr std::array<std::string_view, 55> kQuirkyPublicPrefixes = {
    "+//Silmaril//dtd html Pro v0r11 19970101//",
    "-//AS//DTD HTML 3.0 asWedit + extensions//",
    "-//AdvaSoft Ltd//DTD HTML 3.0 asWedit + extensions//",
    "-//IETF//DTD HTML 2.0 Level 1//",
    "-//IETF//DTD HTML 2.0 Level 2//",
    "-//IETF//DTD HTML 2.0 Strict Level 1//",
    "-//IETF//DTD HTML 2.0 Strict Level 2//",
    "-//IETF//DTD HTML 2.0 Strict//",
    "-//IETF//DTD HTML 2.0//",
    "-//IETF//DTD HTML 2.1E//",
    "-//IETF//DTD HTML 3.0//",
    "-//IETF//DTD HTML 3.2 Final//",
    "-//IETF//DTD HTML 3.2//",
    "-//IETF//DTD HTML 3//",
    "-//IETF//DTD HTML Level 0//",
    "-//IETF//DTD HTML Level 1//",
    "-//IETF//DTD HTML Level 2//",
    "-//IETF//DTD HTML Level 3//",
    "-//IETF//DTD HTML Strict Level 0//",
    "-//IETF//DTD HTML Strict Level 1//",
    "-//IETF//DTD HTML Strict Level 2//",
    "-//IETF//DTD HTML Strict Level 3//",
    "-//IETF//DTD HTML Strict//",
    "-//IETF//DTD HTML//",
    "-//Metrius//DTD Metrius Presentational//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 2.0 Tables//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 3.0 Tables//",
    "-//Netscape Comm. Corp.//DTD HTML//",
    "-//Netscape Comm. Corp.//DTD Strict HTML//",
    "-//O'Reilly and Associates//DTD HTML 2.0//",
    "-//O'Reilly and Associates//DTD HTML Extended 1.0//",
    "-//O'Reilly and Associates//DTD HTML Extended Relaxed 1.0//",
    "-//SQ//DTD HTML 2.0 HoTMetaL + extensions//",
    "-//SoftQuad Software//DTD HoTMetaL PRO 6.0::19990601::extensions to HTML 4.0//",
    "-//SoftQuad//DTD HoTMetaL PRO 4.0::19971010::extensions to HTML 4.0//",
    "-//Spyglass//DTD HTML 2.0 Extended//",
    "-//Sun Microsystems Corp.//DTD HotJava HTML//",
    "-//Sun Microsystems Corp.//DTD HotJava Strict HTML//",
    "-//W3C//DTD HTML 3 1995-03-24//",
    "-//W3C//DTD HTML 3.2 Draft//",
    "-//W3C//DTD HTML 3.2 Final//",
    "-//W3C//DTD HTML 3.2//",
    "-//W3C//DTD HTML 3.2S Draft//",
    "-//W3C//DTD HTML 4.0 Frameset//",
    "-//W3C//DTD HTML 4.0 Transitional//",
    "-//W3C//DTD HTML Experimental 19960712//",
    "-//W3C//DTD HTML Experimental 970421//",
    "-//W3C//DTD W3 HTML//",
    "-//W3O//DTD W3 HTML 3.0//",
    "-//WebTechs//DTD Mozilla HTML 2.0//",
    "-//WebTechs//DTD Mozilla HTML//",
};

bool StartsWithAny(std::string_view id, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view prefix : prefixes) {
    if (StartsNoCase(id, 0, prefix)) return true;
  }
  return false;
}

DocumentMode ModeOf(const DoctypeToken& token) {
  if (token.forceQuirks || token.name != "html") return DocumentMode::kQuirks;
  const std::string_view publicId = token.publicId ? *token.publicId : std::string_view();
  const std::string_view systemId = token.systemId ? *token.systemId : std::string_view();
  if (token.publicId) {
    for (std::string_view exact :
         {"-//W3O//DTD W3 HTML Strict 3.0//EN//", "-/W3C/DTD HTML 4.0 Transitional/EN", "HTML"}) {
      if (EqualNoCase(publicId, exact)) return DocumentMode::kQuirks;
    }
    for (std::string_view prefix : kQuirkyPublicPrefixes) {
      if (StartsNoCase(publicId, 0, prefix)) return DocumentMode::kQuirks;
    }
  }
  if (token.systemId &&
      EqualNoCase(systemId, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd"))
    return DocumentMode::kQuirks;
  const bool html401Loose =
      token.publicId && StartsWithAny(publicId, {"-//W3C//DTD HTML 4.01 Frameset//",
                                                 "-//W3C//DTD HTML 4.01 Transitional//"});
  if (html401Loose && !token.systemId) return DocumentMode::kQuirks;
  if (token.publicId && StartsWithAny(publicId, {"-//W3C//DTD XHTML 1.0 Frameset//",
                                                 "-//W3C//DTD XHTML 1.0 Transitional//"}))
    return DocumentMode::kLimitedQuirks;
  if (html401Loose) return DocumentMode::kLimitedQuirks;
  return DocumentMode::kNoQuirks;
}

// A start or end tag as the tokenizer reads it: its name and its attributes (names lower case,
// values as their source bytes, the first of a name kept), and the position after its ">".
struct Tag {
  std::string name;
  std::vector<std::pair<std::string, std::string_view>> attributes;
  std::size_t after = 0;
};

// The tag whose "<" (or "</") is at p, its name's first letter right after it. Nothing when
// the text ends inside it.
std::optional<Tag> ReadTag(std::string_view text, std::size_t p) {
  const std::size_t n = text.size();
  Tag tag;
  p += text[p + 1] == '/' ? 2 : 1;
  while (p < n && !IsSpace(text[p]) && text[p] != '/' && text[p] != '>') tag.name += Lower(text[p++]);
  for (;;) {
    while (p < n && (IsSpace(text[p]) || text[p] == '/')) ++p;
    if (p >= n) return std::nullopt;
    if (text[p] == '>') break;
    // An attribute's name: its first character may be "=".
    std::string name(1, Lower(text[p++]));
    while (p < n && !IsSpace(text[p]) && text[p] != '/' && text[p] != '>' && text[p] != '=')
      name += Lower(text[p++]);
    while (p < n && IsSpace(text[p])) ++p;
    std::string_view value;
    if (p < n && text[p] == '=') {
      ++p;
      while (p < n && IsSpace(text[p])) ++p;
      if (p >= n) return std::nullopt;
      if (text[p] == '"' || text[p] == '\'') {
        const std::size_t close = text.find(text[p], p + 1);
        if (close == std::string_view::npos) return std::nullopt;
        value = text.substr(p + 1, close - p - 1);
        p = close + 1;
      } else {
        const std::size_t start = p;
        while (p < n && !IsSpace(text[p]) && text[p] != '>') ++p;
        value = text.substr(start, p - start);
      }
    }
    bool known = false;
    for (const auto& attribute : tag.attributes) known = known || attribute.first == name;
    if (!known) tag.attributes.emplace_back(std::move(name), value);
  }
  tag.after = p + 1;
  return tag;
}

// The position of the end tag that ends raw text or RCDATA of the element named (lower case)
// from `from`: "</", the name in any case, then white space, "/" or ">". npos when none does.
std::size_t EndTagAt(std::string_view text, std::size_t from, std::string_view name) {
  for (std::size_t at = text.find("</", from); at != std::string_view::npos;
       at = text.find("</", at + 1)) {
    const std::size_t next = at + 2 + name.size();
    if (StartsNoCase(text, at + 2, name) && next < text.size() &&
        (IsSpace(text[next]) || text[next] == '/' || text[next] == '>'))
      return at;
  }
  return std::string_view::npos;
}

// Source bytes for one line: each line break (CR LF, CR or LF) as &#10;, and a double quote
// as &quot; in an attribute value.
void AppendOnOneLine(Text& out, std::string_view bytes, bool inQuotes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      out += "&#10;";
    } else if (c == '"' && inQuotes) {
      out += "&quot;";
    } else {
      out += c;
    }
  }
}

}  // namespace

namespace {

// What one pass over the page's start finds: the doctype (see FindDoctype) and, when asked
// for, the head words (see CrawlerHead).
struct HeadScan {
  std::string_view doctype;
  Text words;
};

HeadScan ScanHead(std::string_view bytes, bool wantWords) {
  HeadScan scan;
  bool doctypeMayCome = true;  // nothing but white space, comments and the like so far
  std::optional<std::string_view> title;
  // The name's and the content's source bytes of the description and of the keywords.
  std::optional<std::pair<std::string_view, std::string_view>> metas[2];
  std::size_t p = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  const std::size_t n = bytes.size();
  CommentEnds comments(bytes);
  while (p < n) {
    if (IsSpace(bytes[p])) {
      ++p;
      continue;
    }
    if (bytes[p] != '<' || p + 1 >= n) break;  // text: no doctype counts after it, the body begins
    const char next = bytes[p + 1];
    if (next == '!' && bytes.substr(p).starts_with("<!--")) {
      // Comment after comment in a tight loop: the usual shape of a long run of them.
      do {
        p = comments.After(p);
      } while (p < n && n - p >= 4 && std::memcmp(bytes.data() + p, "<!--", 4) == 0);
      continue;
    }
    if (next == '!' && doctypeMayCome && StartsNoCase(bytes, p, "<!doctype")) {
      const std::size_t end = AfterClose(bytes, p);
      scan.doctype = bytes.substr(p, end == std::string_view::npos ? end : end - p);
      doctypeMayCome = false;
      if (!wantWords) break;
      p = end;
      continue;
    }
    if (next == '!' || next == '?') {
      p = AfterClose(bytes, p + 2);  // a later doctype or a bogus comment, to its ">"
      continue;
    }
    if (next == '/' && p + 2 < n && !IsLetter(bytes[p + 2])) {
      // "</>" is no token at all; any other a bogus comment.
      p = bytes[p + 2] == '>' ? p + 3 : AfterClose(bytes, p + 2);
      continue;
    }
    const bool end = next == '/';
    if (!IsLetter(next) && !end) break;  // text
    doctypeMayCome = false;
    if (!wantWords) break;
    const std::optional<Tag> tag = ReadTag(bytes, p);
    if (!tag) break;
    p = tag->after;
    if (end) {
      if (tag->name == "head") continue;
      break;
    }
    const std::string& name = tag->name;
    if (name == "html" || name == "head" || name == "link" || name == "base") continue;
    if (name == "meta") {
      std::optional<std::string_view> metaName, content;
      for (const auto& [attribute, value] : tag->attributes) {
        if (attribute == "name") metaName = value;
        if (attribute == "content") content = value;
      }
      if (!metaName || !content) continue;
      const int which = EqualNoCase(*metaName, "description") ? 0
                        : EqualNoCase(*metaName, "keywords")  ? 1
                                                              : -1;
      if (which >= 0 && !metas[which]) metas[which].emplace(*metaName, *content);
      continue;
    }
    if (name == "title" || name == "style" || name == "script") {
      const std::size_t close = EndTagAt(bytes, p, name);
      if (close == std::string_view::npos) break;
      const std::string_view inside = bytes.substr(p, close - p);
      // Script text with "<!--" may hide its end tag: not read further.
      if (name == "script" && inside.find("<!--") != std::string_view::npos) break;
      if (name == "title" && !title) title = inside;
      const std::optional<Tag> endTag = ReadTag(bytes, close);
      if (!endTag) break;
      p = endTag->after;
      continue;
    }
    break;  // any other element: no further reading is certain
  }
  if (title) {
    scan.words += "<title>";
    AppendOnOneLine(scan.words, *title, false);
    scan.words += "</title>";
  }
  for (const auto& meta : metas) {
    if (!meta) continue;
    scan.words += "<meta name=\"";
    AppendOnOneLine(scan.words, meta->first, true);
    scan.words += "\" content=\"";
    AppendOnOneLine(scan.words, meta->second, true);
    scan.words += "\">";
  }
  return scan;
}

// The doctype that line 7 carries for a doctype's source text (see CarriedDoctype).
Text CarriedDoctypeOf(std::string_view doctype) {
  if (doctype.empty()) return {};
  Text line;
  for (std::size_t i = 0; i < doctype.size(); ++i) {
    const char c = doctype[i];
    if (c == '\r' && i + 1 < doctype.size() && doctype[i + 1] == '\n') continue;
    line += (c == '\r' || c == '\n') ? ' ' : c;
  }
  // Carried as it stands when it is whole, short enough, and one line keeps its tokens (a line
  // break inside an identifier is part of it).
  const DoctypeToken token = Tokenize(doctype);
  if (doctype.back() == '>' && line.size() <= kLongestCarriedDoctype && Tokenize(line) == token)
    return line;
  switch (ModeOf(token)) {
    case DocumentMode::kNoQuirks:
      return "<!DOCTYPE html>";
    case DocumentMode::kLimitedQuirks:
      return "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Frameset//\">";
    case DocumentMode::kQuirks:
      break;
  }
  return {};
}

}  // namespace

Text CrawlerHead(std::string_view bytes) { return ScanHead(bytes, true).words; }

std::string_view FindDoctype(std::string_view bytes) { return ScanHead(bytes, false).doctype; }

PageHead ReadPageHead(std::string_view bytes) {
  HeadScan scan = ScanHead(bytes, true);
  return {CarriedDoctypeOf(scan.doctype), std::move(scan.words)};
}

DocumentMode DoctypeMode(std::string_view doctype) {
  if (doctype.empty()) return DocumentMode::kQuirks;
  return ModeOf(Tokenize(doctype));
}

Text CarriedDoctype(std::string_view bytes) { return CarriedDoctypeOf(FindDoctype(bytes)); }

}  // namespace mirvane
