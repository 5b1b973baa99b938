#pragma once
// Reads back one object of the command line's JSON output: a flat object whose members are
// strings, numbers, booleans, null or arrays of strings. Read strictly: anything else, or anything
// after the object but white space, is no object.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "codec/CodePage.h"
#include "base/Types.h"

namespace mirvane::test {

class JsonObject {
 public:
  using Strings = std::vector<WideText>;
  using Value = std::variant<std::nullptr_t, bool, double, WideText, Strings>;

  bool Has(const std::string& key) const { return members_.count(key) != 0; }
  bool IsNull(const std::string& key) const { return Holds<std::nullptr_t>(key); }
  // A string member as its code units; empty when there is none.
  WideText Wide(const std::string& key) const {
    return Holds<WideText>(key) ? std::get<WideText>(members_.at(key)) : WideText();
  }
  // A string member as UTF-8; a lone surrogate U+DC80 to U+DCFF, which the program writes for
  // a byte that is no UTF-8, gives that byte back.
  Text Str(const std::string& key) const { return ToText(Wide(key), CodePage::Utf8); }
  // A name or path member as the program's bytes of it: on Windows in the paths' code page
  // (the active one), elsewhere as Str.
  Text Name(const std::string& key) const {
#ifdef _WIN32
    return ToText(Wide(key), ActiveCodePage());
#else
    return Str(key);
#endif
  }
  // An array of strings as names (see Name); empty when there is none.
  std::vector<Text> Names(const std::string& key) const {
    std::vector<Text> texts;
    if (!Holds<Strings>(key)) return texts;
    for (const WideText& s : std::get<Strings>(members_.at(key))) {
#ifdef _WIN32
      texts.push_back(ToText(s, ActiveCodePage()));
#else
      texts.push_back(ToText(s, CodePage::Utf8));
#endif
    }
    return texts;
  }
  // An array of strings as UTF-8 texts; empty when there is none.
  std::vector<Text> Strs(const std::string& key) const {
    std::vector<Text> texts;
    if (!Holds<Strings>(key)) return texts;
    for (const WideText& s : std::get<Strings>(members_.at(key))) {
      texts.push_back(ToText(s, CodePage::Utf8));
    }
    return texts;
  }
  int Int(const std::string& key, int missing = 0) const {
    return Holds<double>(key) ? static_cast<int>(std::get<double>(members_.at(key))) : missing;
  }
  bool Bool(const std::string& key, bool missing = false) const {
    return Holds<bool>(key) ? std::get<bool>(members_.at(key)) : missing;
  }

  // The object that text holds, or nothing.
  static std::optional<JsonObject> Parse(std::string_view text) {
    Reader reader{text};
    JsonObject object;
    if (!reader.Object(object.members_)) return std::nullopt;
    reader.Blanks();
    if (reader.at != text.size()) return std::nullopt;
    return object;
  }

 private:
  template <typename T>
  bool Holds(const std::string& key) const {
    const auto found = members_.find(key);
    return found != members_.end() && std::holds_alternative<T>(found->second);
  }

  struct Reader {
    std::string_view text;
    std::size_t at = 0;

    void Blanks() {
      while (at < text.size() &&
             (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
        ++at;
      }
    }
    bool Take(char c) {
      Blanks();
      if (at >= text.size() || text[at] != c) return false;
      ++at;
      return true;
    }
    bool Word(std::string_view word) {
      if (text.substr(at, word.size()) != word) return false;
      at += word.size();
      return true;
    }
    bool Hex4(char16_t& unit) {
      if (at + 4 > text.size()) return false;
      unit = 0;
      for (int i = 0; i < 4; ++i) {
        const char c = text[at++];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return false;
        unit = static_cast<char16_t>(unit * 16 + digit);
      }
      return true;
    }
    // A string: UTF-8 and escapes; code units are kept as written, lone surrogates too.
    bool String(WideText& out) {
      if (!Take('"')) return false;
      Text utf8;  // the run of plain UTF-8 since the last escape
      auto flush = [&]() -> bool {
        // A byte that is no UTF-8 is read as a lone low surrogate, which UTF-8 cannot hold.
        const WideText wide = ToWide(utf8, CodePage::Utf8);
        for (std::size_t i = 0; i < wide.size(); ++i) {
          const bool low = wide[i] >= 0xDC00 && wide[i] <= 0xDFFF;
          if (low && (i == 0 || wide[i - 1] < 0xD800 || wide[i - 1] > 0xDBFF)) return false;
        }
        out += wide;
        utf8.clear();
        return true;
      };
      while (at < text.size()) {
        const char c = text[at++];
        if (c == '"') return flush();
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (c != '\\') {
          utf8 += c;
          continue;
        }
        if (!flush() || at >= text.size()) return false;
        const char e = text[at++];
        const std::string_view simple = "\"\\/bfnrt";
        const std::u16string_view meaning = u"\"\\/\b\f\n\r\t";
        if (const auto i = simple.find(e); i != std::string_view::npos) {
          out += meaning[i];
        } else if (e == 'u') {
          char16_t unit = 0;
          if (!Hex4(unit)) return false;
          out += unit;
        } else {
          return false;
        }
      }
      return false;
    }
    bool Number(double& out) {
      const std::size_t start = at;
      if (at < text.size() && text[at] == '-') ++at;
      while (at < text.size() &&
             ((text[at] >= '0' && text[at] <= '9') || text[at] == '.' || text[at] == 'e' ||
              text[at] == 'E' || text[at] == '+' || text[at] == '-')) {
        ++at;
      }
      if (at == start) return false;
      try {
        std::size_t used = 0;
        const std::string number(text.substr(start, at - start));
        out = std::stod(number, &used);
        return used == number.size();
      } catch (...) {
        return false;
      }
    }
    bool Member(Value& value) {
      Blanks();
      if (at >= text.size()) return false;
      if (text[at] == '"') {
        WideText s;
        if (!String(s)) return false;
        value = s;
        return true;
      }
      if (Take('[')) {
        Strings strings;
        if (!Take(']')) {
          do {
            WideText s;
            Blanks();
            if (!String(s)) return false;
            strings.push_back(std::move(s));
          } while (Take(','));
          if (!Take(']')) return false;
        }
        value = std::move(strings);
        return true;
      }
      if (Word("true")) return value = true, true;
      if (Word("false")) return value = false, true;
      if (Word("null")) return value = nullptr, true;
      double number = 0;
      if (!Number(number)) return false;
      value = number;
      return true;
    }
    bool Object(std::map<std::string, Value>& members) {
      if (!Take('{')) return false;
      if (Take('}')) return true;
      do {
        WideText key;
        Value value;
        if (!String(key) || !Take(':') || !Member(value)) return false;
        const Text name = ToText(key, CodePage::Utf8);
        if (!members.emplace(name, value).second) return false;  // a member twice
      } while (Take(','));
      return Take('}');
    }
  };

  std::map<std::string, Value> members_;
};

}  // namespace mirvane::test
