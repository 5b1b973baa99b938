// The charsets a page may declare: the Encoding Standard's encodings and labels, the pre-scan
// that finds a page's declaration as a browser finds it, and the conversions by charset.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "codec/CodePage.h"
#include "codec/CharsetDetect.h"
#include "codec/CodePageCore.h"
#include "base/Memory.h"

namespace mirvane {
namespace {

using Kind = Charset::Kind;

struct Encoding {
  const char* name;   // the Encoding Standard's name
  const char* iconv;  // the name iconv knows it by; nullptr for an encoding we do not serve
  Kind kind;
  bool singleByte;
  unsigned windows = 0;  // the Windows code page of the same bytes; 0 where there is none
};

// Ids 0 and 1 are the two code pages; Charset() is id 0.
constexpr Encoding kEncodings[] = {
    {"GBK", "CP936", Kind::kCp936, false, 936},
    {"UTF-8", "UTF-8", Kind::kUtf8, false, 65001},
    {"IBM866", "IBM866", Kind::kIconv, true, 866},
    {"ISO-8859-2", "ISO-8859-2", Kind::kIconv, true, 28592},
    {"ISO-8859-3", "ISO-8859-3", Kind::kIconv, true, 28593},
    {"ISO-8859-4", "ISO-8859-4", Kind::kIconv, true, 28594},
    {"ISO-8859-5", "ISO-8859-5", Kind::kIconv, true, 28595},
    {"ISO-8859-6", "ISO-8859-6", Kind::kIconv, true, 28596},
    {"ISO-8859-7", "ISO-8859-7", Kind::kIconv, true, 28597},
    {"ISO-8859-8", "ISO-8859-8", Kind::kIconv, true, 28598},
    {"ISO-8859-8-I", "ISO-8859-8", Kind::kIconv, true,
     38598},  // the same bytes, read in logical order
    {"ISO-8859-10", "ISO-8859-10", Kind::kIconv, true},
    {"ISO-8859-13", "ISO-8859-13", Kind::kIconv, true, 28603},
    {"ISO-8859-14", "ISO-8859-14", Kind::kIconv, true},
    {"ISO-8859-15", "ISO-8859-15", Kind::kIconv, true, 28605},
    {"ISO-8859-16", "ISO-8859-16", Kind::kIconv, true},
    {"KOI8-R", "KOI8-R", Kind::kIconv, true, 20866},
    {"KOI8-U", "KOI8-U", Kind::kIconv, true, 21866},
    {"macintosh", "MACINTOSH", Kind::kIconv, true, 10000},
    {"windows-874", "CP874", Kind::kIconv, true, 874},
    {"windows-1250", "CP1250", Kind::kIconv, true, 1250},
    {"windows-1251", "CP1251", Kind::kIconv, true, 1251},
    {"windows-1252", "CP1252", Kind::kIconv, true, 1252},
    {"windows-1253", "CP1253", Kind::kIconv, true, 1253},
    {"windows-1254", "CP1254", Kind::kIconv, true, 1254},
    {"windows-1255", "CP1255", Kind::kIconv, true, 1255},
    {"windows-1256", "CP1256", Kind::kIconv, true, 1256},
    {"windows-1257", "CP1257", Kind::kIconv, true, 1257},
    {"windows-1258", "CP1258", Kind::kIconv, true, 1258},
    {"x-mac-cyrillic", "MAC-CYRILLIC", Kind::kIconv, true, 10007},
    {"gb18030", "GB18030", Kind::kIconv, false, 54936},
    // Browsers read Big5 with the Hong Kong extensions, Shift_JIS as Windows code page 932
    // (0x5C is a backslash) and EUC-KR as Windows code page 949.
    {"Big5", "BIG5-HKSCS", Kind::kIconv, false, 950},
    {"EUC-JP", "EUC-JP", Kind::kIconv, false, 20932},
    {"Shift_JIS", "CP932", Kind::kIconv, false, 932},
    {"EUC-KR", "CP949", Kind::kIconv, false, 949},
    // Known to the standard, not served: a stateful encoding whose bytes would not come back
    // one for one, and the ones a page's own bytes cannot be in.
    {"ISO-2022-JP", nullptr, Kind::kIconv, false},
    {"replacement", nullptr, Kind::kIconv, false},
    {"UTF-16BE", nullptr, Kind::kIconv, false},
    {"UTF-16LE", nullptr, Kind::kIconv, false},
    {"x-user-defined", nullptr, Kind::kIconv, false},
};

constexpr std::uint8_t IdOf(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kEncodings); ++i) {
    if (name == kEncodings[i].name) return static_cast<std::uint8_t>(i);
  }
  throw "unknown encoding";  // not a constant expression: fails the build
}

struct Label {
  const char* label;
  std::uint8_t id;
};

// The Encoding Standard's label table: every label, lower case, with its encoding.
constexpr Label kLabels[] = {
    // UTF-8
    {"unicode-1-1-utf-8", IdOf("UTF-8")},
    {"unicode11utf8", IdOf("UTF-8")},
    {"unicode20utf8", IdOf("UTF-8")},
    {"utf-8", IdOf("UTF-8")},
    {"utf8", IdOf("UTF-8")},
    {"x-unicode20utf8", IdOf("UTF-8")},
    // single-byte
    {"866", IdOf("IBM866")},
    {"cp866", IdOf("IBM866")},
    {"csibm866", IdOf("IBM866")},
    {"ibm866", IdOf("IBM866")},
    {"csisolatin2", IdOf("ISO-8859-2")},
    {"iso-8859-2", IdOf("ISO-8859-2")},
    {"iso-ir-101", IdOf("ISO-8859-2")},
    {"iso8859-2", IdOf("ISO-8859-2")},
    {"iso88592", IdOf("ISO-8859-2")},
    {"iso_8859-2", IdOf("ISO-8859-2")},
    {"iso_8859-2:1987", IdOf("ISO-8859-2")},
    {"l2", IdOf("ISO-8859-2")},
    {"latin2", IdOf("ISO-8859-2")},
    {"csisolatin3", IdOf("ISO-8859-3")},
    {"iso-8859-3", IdOf("ISO-8859-3")},
    {"iso-ir-109", IdOf("ISO-8859-3")},
    {"iso8859-3", IdOf("ISO-8859-3")},
    {"iso88593", IdOf("ISO-8859-3")},
    {"iso_8859-3", IdOf("ISO-8859-3")},
    {"iso_8859-3:1988", IdOf("ISO-8859-3")},
    {"l3", IdOf("ISO-8859-3")},
    {"latin3", IdOf("ISO-8859-3")},
    {"csisolatin4", IdOf("ISO-8859-4")},
    {"iso-8859-4", IdOf("ISO-8859-4")},
    {"iso-ir-110", IdOf("ISO-8859-4")},
    {"iso8859-4", IdOf("ISO-8859-4")},
    {"iso88594", IdOf("ISO-8859-4")},
    {"iso_8859-4", IdOf("ISO-8859-4")},
    {"iso_8859-4:1988", IdOf("ISO-8859-4")},
    {"l4", IdOf("ISO-8859-4")},
    {"latin4", IdOf("ISO-8859-4")},
    {"csisolatincyrillic", IdOf("ISO-8859-5")},
    {"cyrillic", IdOf("ISO-8859-5")},
    {"iso-8859-5", IdOf("ISO-8859-5")},
    {"iso-ir-144", IdOf("ISO-8859-5")},
    {"iso8859-5", IdOf("ISO-8859-5")},
    {"iso88595", IdOf("ISO-8859-5")},
    {"iso_8859-5", IdOf("ISO-8859-5")},
    {"iso_8859-5:1988", IdOf("ISO-8859-5")},
    {"arabic", IdOf("ISO-8859-6")},
    {"asmo-708", IdOf("ISO-8859-6")},
    {"csiso88596e", IdOf("ISO-8859-6")},
    {"csiso88596i", IdOf("ISO-8859-6")},
    {"csisolatinarabic", IdOf("ISO-8859-6")},
    {"ecma-114", IdOf("ISO-8859-6")},
    {"iso-8859-6", IdOf("ISO-8859-6")},
    {"iso-8859-6-e", IdOf("ISO-8859-6")},
    {"iso-8859-6-i", IdOf("ISO-8859-6")},
    {"iso-ir-127", IdOf("ISO-8859-6")},
    {"iso8859-6", IdOf("ISO-8859-6")},
    {"iso88596", IdOf("ISO-8859-6")},
    {"iso_8859-6", IdOf("ISO-8859-6")},
    {"iso_8859-6:1987", IdOf("ISO-8859-6")},
    {"csisolatingreek", IdOf("ISO-8859-7")},
    {"ecma-118", IdOf("ISO-8859-7")},
    {"elot_928", IdOf("ISO-8859-7")},
    {"greek", IdOf("ISO-8859-7")},
    {"greek8", IdOf("ISO-8859-7")},
    {"iso-8859-7", IdOf("ISO-8859-7")},
    {"iso-ir-126", IdOf("ISO-8859-7")},
    {"iso8859-7", IdOf("ISO-8859-7")},
    {"iso88597", IdOf("ISO-8859-7")},
    {"iso_8859-7", IdOf("ISO-8859-7")},
    {"iso_8859-7:1987", IdOf("ISO-8859-7")},
    {"sun_eu_greek", IdOf("ISO-8859-7")},
    {"csiso88598e", IdOf("ISO-8859-8")},
    {"csisolatinhebrew", IdOf("ISO-8859-8")},
    {"hebrew", IdOf("ISO-8859-8")},
    {"iso-8859-8", IdOf("ISO-8859-8")},
    {"iso-8859-8-e", IdOf("ISO-8859-8")},
    {"iso-ir-138", IdOf("ISO-8859-8")},
    {"iso8859-8", IdOf("ISO-8859-8")},
    {"iso88598", IdOf("ISO-8859-8")},
    {"iso_8859-8", IdOf("ISO-8859-8")},
    {"iso_8859-8:1988", IdOf("ISO-8859-8")},
    {"visual", IdOf("ISO-8859-8")},
    {"csiso88598i", IdOf("ISO-8859-8-I")},
    {"iso-8859-8-i", IdOf("ISO-8859-8-I")},
    {"logical", IdOf("ISO-8859-8-I")},
    {"csisolatin6", IdOf("ISO-8859-10")},
    {"iso-8859-10", IdOf("ISO-8859-10")},
    {"iso-ir-157", IdOf("ISO-8859-10")},
    {"iso8859-10", IdOf("ISO-8859-10")},
    {"iso885910", IdOf("ISO-8859-10")},
    {"l6", IdOf("ISO-8859-10")},
    {"latin6", IdOf("ISO-8859-10")},
    {"iso-8859-13", IdOf("ISO-8859-13")},
    {"iso8859-13", IdOf("ISO-8859-13")},
    {"iso885913", IdOf("ISO-8859-13")},
    {"iso-8859-14", IdOf("ISO-8859-14")},
    {"iso8859-14", IdOf("ISO-8859-14")},
    {"iso885914", IdOf("ISO-8859-14")},
    {"csisolatin9", IdOf("ISO-8859-15")},
    {"iso-8859-15", IdOf("ISO-8859-15")},
    {"iso8859-15", IdOf("ISO-8859-15")},
    {"iso885915", IdOf("ISO-8859-15")},
    {"iso_8859-15", IdOf("ISO-8859-15")},
    {"l9", IdOf("ISO-8859-15")},
    {"iso-8859-16", IdOf("ISO-8859-16")},
    {"cskoi8r", IdOf("KOI8-R")},
    {"koi", IdOf("KOI8-R")},
    {"koi8", IdOf("KOI8-R")},
    {"koi8-r", IdOf("KOI8-R")},
    {"koi8_r", IdOf("KOI8-R")},
    {"koi8-ru", IdOf("KOI8-U")},
    {"koi8-u", IdOf("KOI8-U")},
    {"csmacintosh", IdOf("macintosh")},
    {"mac", IdOf("macintosh")},
    {"macintosh", IdOf("macintosh")},
    {"x-mac-roman", IdOf("macintosh")},
    {"dos-874", IdOf("windows-874")},
    {"iso-8859-11", IdOf("windows-874")},
    {"iso8859-11", IdOf("windows-874")},
    {"iso885911", IdOf("windows-874")},
    {"tis-620", IdOf("windows-874")},
    {"windows-874", IdOf("windows-874")},
    {"cp1250", IdOf("windows-1250")},
    {"windows-1250", IdOf("windows-1250")},
    {"x-cp1250", IdOf("windows-1250")},
    {"cp1251", IdOf("windows-1251")},
    {"windows-1251", IdOf("windows-1251")},
    {"x-cp1251", IdOf("windows-1251")},
    {"ansi_x3.4-1968", IdOf("windows-1252")},
    {"ascii", IdOf("windows-1252")},
    {"cp1252", IdOf("windows-1252")},
    {"cp819", IdOf("windows-1252")},
    {"csisolatin1", IdOf("windows-1252")},
    {"ibm819", IdOf("windows-1252")},
    {"iso-8859-1", IdOf("windows-1252")},
    {"iso-ir-100", IdOf("windows-1252")},
    {"iso8859-1", IdOf("windows-1252")},
    {"iso88591", IdOf("windows-1252")},
    {"iso_8859-1", IdOf("windows-1252")},
    {"iso_8859-1:1987", IdOf("windows-1252")},
    {"l1", IdOf("windows-1252")},
    {"latin1", IdOf("windows-1252")},
    {"us-ascii", IdOf("windows-1252")},
    {"windows-1252", IdOf("windows-1252")},
    {"x-cp1252", IdOf("windows-1252")},
    {"cp1253", IdOf("windows-1253")},
    {"windows-1253", IdOf("windows-1253")},
    {"x-cp1253", IdOf("windows-1253")},
    {"cp1254", IdOf("windows-1254")},
    {"csisolatin5", IdOf("windows-1254")},
    {"iso-8859-9", IdOf("windows-1254")},
    {"iso-ir-148", IdOf("windows-1254")},
    {"iso8859-9", IdOf("windows-1254")},
    {"iso88599", IdOf("windows-1254")},
    {"iso_8859-9", IdOf("windows-1254")},
    {"iso_8859-9:1989", IdOf("windows-1254")},
    {"l5", IdOf("windows-1254")},
    {"latin5", IdOf("windows-1254")},
    {"windows-1254", IdOf("windows-1254")},
    {"x-cp1254", IdOf("windows-1254")},
    {"cp1255", IdOf("windows-1255")},
    {"windows-1255", IdOf("windows-1255")},
    {"x-cp1255", IdOf("windows-1255")},
    {"cp1256", IdOf("windows-1256")},
    {"windows-1256", IdOf("windows-1256")},
    {"x-cp1256", IdOf("windows-1256")},
    {"cp1257", IdOf("windows-1257")},
    {"windows-1257", IdOf("windows-1257")},
    {"x-cp1257", IdOf("windows-1257")},
    {"cp1258", IdOf("windows-1258")},
    {"windows-1258", IdOf("windows-1258")},
    {"x-cp1258", IdOf("windows-1258")},
    {"x-mac-cyrillic", IdOf("x-mac-cyrillic")},
    {"x-mac-ukrainian", IdOf("x-mac-cyrillic")},
    // Chinese
    {"chinese", IdOf("GBK")},
    {"csgb2312", IdOf("GBK")},
    {"csiso58gb231280", IdOf("GBK")},
    {"gb2312", IdOf("GBK")},
    {"gb_2312", IdOf("GBK")},
    {"gb_2312-80", IdOf("GBK")},
    {"gbk", IdOf("GBK")},
    {"iso-ir-58", IdOf("GBK")},
    {"x-gbk", IdOf("GBK")},
    {"gb18030", IdOf("gb18030")},
    {"big5", IdOf("Big5")},
    {"big5-hkscs", IdOf("Big5")},
    {"cn-big5", IdOf("Big5")},
    {"csbig5", IdOf("Big5")},
    {"x-x-big5", IdOf("Big5")},
    // Japanese
    {"cseucpkdfmtjapanese", IdOf("EUC-JP")},
    {"euc-jp", IdOf("EUC-JP")},
    {"x-euc-jp", IdOf("EUC-JP")},
    {"csiso2022jp", IdOf("ISO-2022-JP")},
    {"iso-2022-jp", IdOf("ISO-2022-JP")},
    {"csshiftjis", IdOf("Shift_JIS")},
    {"ms932", IdOf("Shift_JIS")},
    {"ms_kanji", IdOf("Shift_JIS")},
    {"shift-jis", IdOf("Shift_JIS")},
    {"shift_jis", IdOf("Shift_JIS")},
    {"sjis", IdOf("Shift_JIS")},
    {"windows-31j", IdOf("Shift_JIS")},
    {"x-sjis", IdOf("Shift_JIS")},
    // Korean
    {"cseuckr", IdOf("EUC-KR")},
    {"csksc56011987", IdOf("EUC-KR")},
    {"euc-kr", IdOf("EUC-KR")},
    {"iso-ir-149", IdOf("EUC-KR")},
    {"korean", IdOf("EUC-KR")},
    {"ks_c_5601-1987", IdOf("EUC-KR")},
    {"ks_c_5601-1989", IdOf("EUC-KR")},
    {"ksc5601", IdOf("EUC-KR")},
    {"ksc_5601", IdOf("EUC-KR")},
    {"windows-949", IdOf("EUC-KR")},
    // the rest
    {"csiso2022kr", IdOf("replacement")},
    {"hz-gb-2312", IdOf("replacement")},
    {"iso-2022-cn", IdOf("replacement")},
    {"iso-2022-cn-ext", IdOf("replacement")},
    {"iso-2022-kr", IdOf("replacement")},
    {"replacement", IdOf("replacement")},
    {"unicodefffe", IdOf("UTF-16BE")},
    {"utf-16be", IdOf("UTF-16BE")},
    {"csunicode", IdOf("UTF-16LE")},
    {"iso-10646-ucs-2", IdOf("UTF-16LE")},
    {"ucs-2", IdOf("UTF-16LE")},
    {"unicode", IdOf("UTF-16LE")},
    {"unicodefeff", IdOf("UTF-16LE")},
    {"utf-16", IdOf("UTF-16LE")},
    {"utf-16le", IdOf("UTF-16LE")},
    {"x-user-defined", IdOf("x-user-defined")},
};

constexpr bool IsAsciiWhitespace(unsigned c) {
  return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}
constexpr unsigned char AsciiLower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// The encoding a label names ("get an encoding"), served or not; nothing for a label the
// table does not hold.
std::optional<std::uint8_t> EncodingOfLabel(std::string_view label) {
  while (!label.empty() && IsAsciiWhitespace(static_cast<unsigned char>(label.front())))
    label.remove_prefix(1);
  while (!label.empty() && IsAsciiWhitespace(static_cast<unsigned char>(label.back())))
    label.remove_suffix(1);
  if (label.empty() || label.size() > 20) return std::nullopt;
  char lower[20];
  for (std::size_t i = 0; i < label.size(); ++i)
    lower[i] = static_cast<char>(AsciiLower(static_cast<unsigned char>(label[i])));
  const std::string_view folded(lower, label.size());
  for (const Label& entry : kLabels) {
    if (folded == entry.label) return entry.id;
  }
  return std::nullopt;
}

// ---- the pre-scan ----

// Reads the first 1,024 positions of a byte string or of wide text as bytes: a code unit
// above 0x7F reads as 0x80, which no name or label that the pre-scan looks for holds.
class ScanInput {
 public:
  static constexpr std::size_t kLength = 1024;
  explicit ScanInput(std::string_view bytes, std::size_t length = kLength)
      : bytes_(bytes.data()), size_(std::min(bytes.size(), length)) {}
  explicit ScanInput(std::u16string_view wide)
      : wide_(wide.data()), size_(std::min(wide.size(), kLength)) {}
  std::size_t size() const { return size_; }
  unsigned char operator[](std::size_t i) const {
    if (bytes_ != nullptr) return static_cast<unsigned char>(bytes_[i]);
    return wide_[i] < 0x80 ? static_cast<unsigned char>(wide_[i]) : 0x80;
  }

 private:
  const char* bytes_ = nullptr;
  const char16_t* wide_ = nullptr;
  std::size_t size_;
};

struct Attribute {
  std::string name;
  std::string value;
};

// A browser's pre-scan over the first 1,024 positions. Running past the end anywhere ends it
// with nothing found: a declaration must stand whole in the scanned part.
class PreScan {
 public:
  explicit PreScan(const ScanInput& in) : in_(in) {}

  // What the first <meta> that declares a charset declares, read as Run reads it but taken
  // as it stands: a label that names no encoding is a declaration too, and the browser's
  // substitutions (UTF-16 read as UTF-8, x-user-defined as windows-1252) are not made.
  // Nothing when no <meta> declares one; sawMeta tells whether any <meta> was met.
  std::optional<std::string> FirstDeclaration(bool& sawMeta) {
    firstOnly_ = true;
    Run();
    sawMeta = sawMeta_;
    return firstLabel_;
  }

  // The encoding of the first declaration that a browser would obey.
  std::optional<std::uint8_t> Run() {
    const std::size_t n = in_.size();
    while (p_ < n) {
      if (StartsWith("<!--")) {
        // To the first ">" after the "<" that two hyphens precede; "<!-->" is a whole comment.
        std::size_t q = p_ + 2;
        while (q + 2 < n && !(in_[q] == '-' && in_[q + 1] == '-' && in_[q + 2] == '>')) ++q;
        if (q + 2 >= n) return std::nullopt;
        p_ = q + 2;
      } else if (StartsWithNoCase("<meta") && p_ + 5 < n &&
                 (IsAsciiWhitespace(in_[p_ + 5]) || in_[p_ + 5] == '/')) {
        p_ += 6;
        sawMeta_ = true;
        std::optional<std::uint8_t> found;
        if (!Meta(found)) return std::nullopt;
        if (found || firstLabel_) return found;
      } else if (in_[p_] == '<' && p_ + 1 < n &&
                 (IsAsciiLetter(in_[p_ + 1]) ||
                  (in_[p_ + 1] == '/' && p_ + 2 < n && IsAsciiLetter(in_[p_ + 2])))) {
        // Another tag: skip its name and its attributes, which may hold ">" inside quotes.
        while (p_ < n && !IsAsciiWhitespace(in_[p_]) && in_[p_] != '>') ++p_;
        if (p_ >= n) return std::nullopt;
        Attribute attribute;
        bool got = false;
        do {
          if (!GetAttribute(attribute, got)) return std::nullopt;
        } while (got);
      } else if (StartsWith("<!") || StartsWith("</") || StartsWith("<?")) {
        while (p_ < n && in_[p_] != '>') ++p_;
        if (p_ >= n) return std::nullopt;
      }
      ++p_;
    }
    return std::nullopt;
  }

 private:
  static bool IsAsciiLetter(unsigned c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

  bool StartsWith(std::string_view text) const {
    if (p_ + text.size() > in_.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (in_[p_ + i] != static_cast<unsigned char>(text[i])) return false;
    }
    return true;
  }
  bool StartsWithNoCase(std::string_view lower) const {
    if (p_ + lower.size() > in_.size()) return false;
    for (std::size_t i = 0; i < lower.size(); ++i) {
      if (AsciiLower(in_[p_ + i]) != static_cast<unsigned char>(lower[i])) return false;
    }
    return true;
  }

  // The attributes of a <meta>, with p_ after "<meta" and the byte after it; found is the
  // encoding when the element declares one that a browser obeys. False when the input ends.
  bool Meta(std::optional<std::uint8_t>& found) {
    std::vector<std::string> names;
    bool gotPragma = false;
    enum class Need { kUnset, kYes, kNo } needPragma = Need::kUnset;
    std::optional<std::uint8_t> charset;
    std::string label;
    bool charsetSet = false;  // set, even to failure
    Attribute attribute;
    bool got = false;
    for (;;) {
      if (!GetAttribute(attribute, got)) return false;
      if (!got) break;
      if (std::find(names.begin(), names.end(), attribute.name) != names.end()) continue;
      names.push_back(attribute.name);
      if (attribute.name == "http-equiv") {
        if (attribute.value == "content-type") gotPragma = true;
      } else if (attribute.name == "content") {
        const std::optional<std::string_view> inContent = CharsetInContent(attribute.value);
        if (inContent && !charsetSet) {
          charset = EncodingOfLabel(*inContent);
          label = std::string(*inContent);
          charsetSet = true;
          needPragma = Need::kYes;
        }
      } else if (attribute.name == "charset") {
        // Obeyed over a content attribute before it, as browsers do; a second charset
        // attribute is a duplicate and dropped above.
        charset = EncodingOfLabel(attribute.value);
        label = attribute.value;
        charsetSet = true;
        needPragma = Need::kNo;
      }
    }
    if (needPragma == Need::kUnset || (needPragma == Need::kYes && !gotPragma)) return true;
    if (firstOnly_) {
      firstLabel_ = std::move(label);
      return true;
    }
    if (!charset) return true;
    std::uint8_t id = *charset;
    if (id == IdOf("UTF-16BE") || id == IdOf("UTF-16LE")) id = IdOf("UTF-8");
    if (id == IdOf("x-user-defined")) id = IdOf("windows-1252");
    found = id;
    return true;
  }

  // "Get an attribute" at p_: got is false when the tag ends (p_ at its ">"); the name and
  // value are lower-cased in ASCII. False when the input ends first.
  bool GetAttribute(Attribute& attribute, bool& got) {
    const std::size_t n = in_.size();
    attribute.name.clear();
    attribute.value.clear();
    got = false;
    while (p_ < n && (IsAsciiWhitespace(in_[p_]) || in_[p_] == '/')) ++p_;
    if (p_ >= n) return false;
    if (in_[p_] == '>') return true;
    got = true;
    // The name.
    for (;;) {
      if (p_ >= n) return false;
      const unsigned char c = in_[p_];
      if (c == '=' && !attribute.name.empty()) {
        ++p_;
        return Value(attribute);
      }
      if (IsAsciiWhitespace(c)) break;
      if (c == '/' || c == '>') return true;
      attribute.name += static_cast<char>(AsciiLower(c));
      ++p_;
    }
    // Spaces after the name: an "=" may follow them.
    while (p_ < n && IsAsciiWhitespace(in_[p_])) ++p_;
    if (p_ >= n) return false;
    if (in_[p_] != '=') return true;
    ++p_;
    return Value(attribute);
  }

  bool Value(Attribute& attribute) {
    const std::size_t n = in_.size();
    while (p_ < n && IsAsciiWhitespace(in_[p_])) ++p_;
    if (p_ >= n) return false;
    const unsigned char first = in_[p_];
    if (first == '"' || first == '\'') {
      for (++p_; p_ < n; ++p_) {
        if (in_[p_] == first) {
          ++p_;
          return true;
        }
        attribute.value += static_cast<char>(AsciiLower(in_[p_]));
      }
      return false;
    }
    if (first == '>') return true;
    for (; p_ < n; ++p_) {
      const unsigned char c = in_[p_];
      if (IsAsciiWhitespace(c) || c == '>') return true;
      attribute.value += static_cast<char>(AsciiLower(c));
    }
    return false;
  }

  // The label after "charset=" in a content attribute's value, as a browser extracts it.
  static std::optional<std::string_view> CharsetInContent(std::string_view s) {
    std::size_t p = 0;
    for (;;) {
      const std::size_t at = s.find("charset", p);  // the value is lower-cased already
      if (at == std::string_view::npos) return std::nullopt;
      p = at + 7;
      while (p < s.size() && IsAsciiWhitespace(static_cast<unsigned char>(s[p]))) ++p;
      if (p >= s.size() || s[p] != '=') continue;
      ++p;
      while (p < s.size() && IsAsciiWhitespace(static_cast<unsigned char>(s[p]))) ++p;
      if (p >= s.size()) return std::nullopt;
      if (s[p] == '"' || s[p] == '\'') {
        const std::size_t close = s.find(s[p], p + 1);
        if (close == std::string_view::npos) return std::nullopt;
        return s.substr(p + 1, close - p - 1);
      }
      std::size_t end = p;
      while (end < s.size() && !IsAsciiWhitespace(static_cast<unsigned char>(s[end])) &&
             s[end] != ';')
        ++end;
      return s.substr(p, end - p);
    }
  }

  const ScanInput& in_;
  std::size_t p_ = 0;
  bool firstOnly_ = false;
  bool sawMeta_ = false;
  std::optional<std::string> firstLabel_;
};

std::optional<Charset> ServedCharset(std::optional<std::uint8_t> id) {
  if (!id) return std::nullopt;
  return Charset::FromId(*id);
}

}  // namespace

// ---- Charset ----

Charset Charset::Of(CodePage page) {
  return OfCodePage(static_cast<unsigned>(page)).value_or(Charset(IdOf("GBK")));
}

std::optional<Charset> Charset::OfCodePage(unsigned number) {
  if (number == 0) return std::nullopt;
  // 936 and 65001 first: the other charsets hold no number of theirs.
  for (std::size_t i = 0; i < std::size(kEncodings); ++i) {
    if (kEncodings[i].windows == number && kEncodings[i].iconv != nullptr)
      return Charset(static_cast<std::uint8_t>(i));
  }
  return std::nullopt;
}

unsigned Charset::windowsCodePage() const { return kEncodings[id_].windows; }

Charset::Kind Charset::kind() const { return kEncodings[id_].kind; }

const char* Charset::name() const { return kEncodings[id_].name; }

std::optional<CodePage> Charset::codePage() const {
  switch (kind()) {
    case Kind::kCp936:
      return CodePage::Cp936;
    case Kind::kUtf8:
      return CodePage::Utf8;
    case Kind::kIconv:
      break;
  }
  return std::nullopt;
}

std::optional<Charset> Charset::FromId(std::uint8_t id) {
  if (id >= std::size(kEncodings) || kEncodings[id].iconv == nullptr) return std::nullopt;
  return Charset(id);
}

std::optional<Charset> CharsetFromLabel(std::string_view label) {
  return ServedCharset(EncodingOfLabel(label));
}

std::optional<Charset> DeclaredCharset(std::string_view bytes) {
  const ScanInput in(bytes);
  return ServedCharset(PreScan(in).Run());
}

std::optional<Charset> DeclaredCharset(std::u16string_view wide) {
  const ScanInput in(wide);
  return ServedCharset(PreScan(in).Run());
}

std::optional<CharsetDeclaration> FirstCharsetDeclaration(std::string_view bytes, bool& sawMeta) {
  const ScanInput in(bytes, bytes.size());
  std::optional<std::string> label = PreScan(in).FirstDeclaration(sawMeta);
  if (!label) return std::nullopt;
  CharsetDeclaration declaration;
  declaration.charset = CharsetFromLabel(*label);
  declaration.label = std::move(*label);
  return declaration;
}

const char* UnservedPageEncoding(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) return kEncodings[IdOf("UTF-16LE")].name;
  if (bytes.starts_with("\xFE\xFF")) return kEncodings[IdOf("UTF-16BE")].name;
  if (bytes.starts_with("\xEF\xBB\xBF")) return nullptr;
  const ScanInput in(bytes);
  const std::optional<std::uint8_t> id = PreScan(in).Run();
  if (!id || kEncodings[*id].iconv != nullptr) return nullptr;
  return kEncodings[*id].name;
}

bool IsUtf8WithNonAscii(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  bool nonAscii = false;
  bool valid = true;
  auto check = [&](char16_t unit) { valid = valid && !detail::IsByteUnit(unit); };
  while (p < end && valid) {
    // ASCII eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080u) != 0) break;
      p += 8;
    }
    if (p >= end) break;
    if (*p >= 0x80) nonAscii = true;
    p = detail::DecodeUtf8One(p, end, check);
  }
  return valid && nonAscii;
}

bool IsAsciiOnly(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if ((word & 0x8080808080808080u) != 0) return false;
  }
  for (; p < end; ++p) {
    if (*p >= 0x80) return false;
  }
  return true;
}

namespace {

// True when the bytes read in the charset without a byte that it leaves undefined.
bool ReadsWithoutStrayBytes(std::string_view bytes, Charset charset) {
  const WideText wide = ToWide(bytes, charset);
  return std::none_of(wide.begin(), wide.end(), detail::IsByteUnit);
}

// True when every byte beyond ASCII pairs up with the next into a character of the GB2312
// rows (both bytes 0xA1 to 0xFE), as Chinese text in GBK does.
bool IsGb2312Pairs(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] < 0x80) continue;
    if (p[i] < 0xA1 || p[i] == 0xFF || i + 1 >= n || p[i + 1] < 0xA1 || p[i + 1] == 0xFF)
      return false;
    ++i;
  }
  return true;
}

// The double-byte charset that a single-byte guess of the detector gives way to: the fallback
// when it is one and the bytes read in it without a stray byte; else GBK when the bytes are
// GB2312 characters that GBK defines.
std::optional<Charset> DoubleByteReading(std::string_view bytes, Charset fallback) {
  if (!detail::IsSingleByteCharset(fallback.id()) && fallback.kind() != Charset::Kind::kUtf8)
    return ReadsWithoutStrayBytes(bytes, fallback) ? std::optional(fallback) : std::nullopt;
  const Charset gbk = Charset::Of(CodePage::Cp936);
  if (IsGb2312Pairs(bytes) && ReadsWithoutStrayBytes(bytes, gbk)) return gbk;
  return std::nullopt;
}

}  // namespace

PageCharsetChoice ChoosePageCharset(std::string_view bytes) {
  using Source = CharsetSource;
  if (bytes.starts_with("\xEF\xBB\xBF")) return {Charset::Of(CodePage::Utf8), Source::kDeclared};
  if (const std::optional<Charset> declared = DeclaredCharset(bytes))
    return {*declared, Source::kDeclared};
  if (IsUtf8WithNonAscii(bytes)) return {Charset::Of(CodePage::Utf8), Source::kUtf8};
  if (IsAsciiOnly(bytes)) return {*Charset::OfCodePage(1252), Source::kAscii};
  const Charset fallback = FallbackCharset();
  if (const std::optional<Charset> detected = DetectedCharset(bytes)) {
    if (!detail::IsSingleByteCharset(detected->id())) return {*detected, Source::kDetected};
    // The detector's single-byte probers guess from too little on a few characters (a Latin
    // or Cyrillic charset for two Chinese ones): a double-byte reading without a stray byte
    // goes first, as a browser's detector reads such bytes.
    if (const std::optional<Charset> pairs = DoubleByteReading(bytes, fallback))
      return {*pairs, Source::kDetected};
    return {*detected, Source::kDetected};
  }
  return {fallback, Source::kFallback};
}

Charset TextCharset(std::u16string_view wide) {
  if (!wide.empty() && wide.front() == 0xFEFF) return Charset::Of(CodePage::Utf8);
  return DeclaredCharset(wide).value_or(ActiveCharset());
}

// ---- conversions by charset ----

namespace detail {

const char* IconvNameOf(std::uint8_t charsetId) { return kEncodings[charsetId].iconv; }

bool IsSingleByteCharset(std::uint8_t charsetId) { return kEncodings[charsetId].singleByte; }

}  // namespace detail

WideText ToWide(std::string_view text, Charset charset) {
  if (const auto page = charset.codePage()) return ToWide(text, *page);
  WideText wide;
  if (const detail::SingleByteTables* t = detail::SingleByteTablesOf(charset.id())) {
    detail::ReserveLarge(wide, text.size());
    wide.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
      wide[i] = t->decode[static_cast<unsigned char>(text[i])];
    return wide;
  }
  detail::ReserveLarge(wide, text.size());
  detail::IconvToWide(text, charset.id(), wide);
  return wide;
}

namespace {

// Converts into text; false when a "?" stood in for a code unit.
[[nodiscard]] bool Convert(std::u16string_view wide, Charset charset, Text& text) {
  if (const auto page = charset.codePage()) {
    detail::ReserveLarge(text, wide.size() * (*page == CodePage::Utf8 ? 3 : 2));
    detail::ChunkedAppender<Text> out(text);
    auto put = [&](char c) { out.Put(c); };
    bool lossy;
    if (*page == CodePage::Utf8) {
      detail::Utf8UnitEncoder encoder;
      for (char16_t u : wide) encoder.Unit(u, put);
      encoder.Finish(put);
      lossy = encoder.lossy();
    } else {
      detail::Cp936UnitEncoder encoder;
      for (char16_t u : wide) encoder.Unit(u, put);
      encoder.Finish(put);
      lossy = encoder.lossy();
    }
    out.Flush();
    return !lossy;
  }
  if (const detail::SingleByteTables* t = detail::SingleByteTablesOf(charset.id())) {
    detail::ReserveLarge(text, wide.size());
    bool exact = true;
    for (std::size_t i = 0; i < wide.size(); ++i) {
      const char16_t u = wide[i];
      const std::uint16_t byte = u < 0x80 ? u : t->encode[u];
      if (byte != detail::kNoBytes) {
        text += static_cast<char>(byte);
      } else if (detail::IsByteUnit(u)) {
        text += static_cast<char>(u - detail::kByteUnitBase);
      } else {
        exact = false;
        text += '?';
        // A surrogate pair gives one "?".
        if (detail::IsHighSurrogate(u) && i + 1 < wide.size() &&
            detail::IsLowSurrogate(wide[i + 1]))
          ++i;
      }
    }
    return exact;
  }
  detail::ReserveLarge(text, wide.size() * 2);
  return detail::IconvToText(wide, charset.id(), text);
}

}  // namespace

Text ToText(std::u16string_view wide, Charset charset) {
  Text text;
  // A code unit without bytes becomes "?" here: this conversion may lose, ToTextExactly not.
  (void)Convert(wide, charset, text);
  return text;
}

std::optional<Text> ToTextExactly(std::u16string_view wide, Charset charset) {
  Text text;
  if (!Convert(wide, charset, text)) return std::nullopt;
  return text;
}

}  // namespace mirvane
