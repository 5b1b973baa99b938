#include "codec/Doctype.h"

#include <array>
#include <initializer_list>
#include <optional>
#include <string>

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

// The position after the comment that "<!--" at p opens; npos when the text ends inside it.
std::size_t AfterComment(std::string_view text, std::size_t p) {
  const std::size_t q = p + 4;
  if (q < text.size() && text[q] == '>') return q + 1;  // <!-->
  if (text.substr(q).starts_with("->")) return q + 2;   // <!--->
  const std::size_t dashes = text.find("-->", q);
  const std::size_t bang = text.find("--!>", q);
  if (dashes == std::string_view::npos && bang == std::string_view::npos) return bang;
  return dashes <= bang ? dashes + 3 : bang + 4;
}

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

}  // namespace

std::string_view FindDoctype(std::string_view bytes) {
  std::size_t p = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (p < bytes.size()) {
    if (IsSpace(bytes[p])) {
      ++p;
    } else if (bytes.substr(p).starts_with("<!--")) {
      p = AfterComment(bytes, p);
    } else if (StartsNoCase(bytes, p, "<!doctype")) {
      const std::size_t end = AfterClose(bytes, p);
      return bytes.substr(p, end == std::string_view::npos ? end : end - p);
    } else if (bytes.substr(p).starts_with("<!") || bytes.substr(p).starts_with("<?")) {
      p = AfterClose(bytes, p + 2);  // a bogus comment, to its ">"
    } else if (bytes.substr(p).starts_with("</>")) {
      p += 3;  // no token at all
    } else if (bytes.substr(p).starts_with("</") && p + 2 < bytes.size() &&
               !IsLetter(bytes[p + 2])) {
      p = AfterClose(bytes, p + 2);  // a bogus comment
    } else {
      return {};  // a tag or text: no doctype counts after it
    }
  }
  return {};
}

DocumentMode DoctypeMode(std::string_view doctype) {
  if (doctype.empty()) return DocumentMode::kQuirks;
  return ModeOf(Tokenize(doctype));
}

Text CarriedDoctype(std::string_view bytes) {
  const std::string_view doctype = FindDoctype(bytes);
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

}  // namespace mirvane
