#include "batch/Paths.h"

#include <string_view>

namespace mirvane {
namespace {

constexpr std::size_t kNone = Text::npos;

// Where the last single-byte ".", the last separator ("\" or ":" in Windows style, "/" in
// Posix style) and the last of either stand in a path. In Windows style the bytes are read
// from the start, so that the second byte of a double-byte character is passed over.
struct Marks {
  std::size_t lastDot = kNone;
  std::size_t lastSeparator = kNone;
};

Marks FindMarks(std::string_view path, PathStyle style, CodePage page) {
  Marks marks;
  if (style == PathStyle::Posix) {
    marks.lastSeparator = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot != kNone && (marks.lastSeparator == kNone || dot > marks.lastSeparator)) {
      marks.lastDot = dot;
    }
    return marks;
  }
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    if (IsLeadByte(byte, page) && i + 1 < path.size()) {
      ++i;  // the trail byte belongs to the character
      continue;
    }
    if (byte == '.') {
      marks.lastDot = i;
    } else if (byte == '\\' || byte == ':') {
      marks.lastSeparator = i;
      marks.lastDot = kNone;
    }
  }
  return marks;
}

// True when the path's last character is a single-byte separator.
bool EndsInSeparator(std::string_view path, PathStyle style, CodePage page) {
  if (path.empty()) return false;
  if (style == PathStyle::Posix) return path.back() == '/';
  if (path.back() != '\\') return false;
  // A "\" that is the second byte of a double-byte character is no separator.
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (IsLeadByte(static_cast<unsigned char>(path[i]), page) && i + 1 < path.size()) {
      if (++i == path.size() - 1) return false;
    }
  }
  return true;
}

}  // namespace

Text NormalizeFolderPath(const Text& path, PathStyle style, CodePage page) {
  bool blank = true;
  for (const char c : path) {
    if (static_cast<unsigned char>(c) > 32) {
      blank = false;
      break;
    }
  }
  if (blank) return path;
  Text result = path;
  if (style == PathStyle::Windows) {
    // Only the first "/" is turned; a later one survives until the next pass. "/" is never
    // the second byte of a double-byte character in the code pages we serve.
    const std::size_t slash = result.find('/');
    if (slash != kNone) result[slash] = '\\';
  }
  if (!EndsInSeparator(result, style, page)) {
    result += style == PathStyle::Windows ? '\\' : '/';
  }
  return result;
}

Text SlashSeparated(std::string_view relative, PathStyle style, CodePage page) {
  Text result(relative);
  if (style == PathStyle::Posix) return result;
  for (std::size_t i = 0; i < result.size(); ++i) {
    const auto byte = static_cast<unsigned char>(result[i]);
    if (IsLeadByte(byte, page) && i + 1 < result.size()) {
      ++i;  // the trail byte belongs to the character
    } else if (byte == '\\') {
      result[i] = '/';
    }
  }
  return result;
}

Text ExtractExtension(const Text& path, PathStyle style, CodePage page) {
  const Marks marks = FindMarks(path, style, page);
  return marks.lastDot == kNone ? Text() : path.substr(marks.lastDot);
}

Text ExtractName(const Text& path, PathStyle style, CodePage page) {
  const Marks marks = FindMarks(path, style, page);
  return marks.lastSeparator == kNone ? path : path.substr(marks.lastSeparator + 1);
}

Text ExtractFolderPart(const Text& path, PathStyle style, CodePage page) {
  const Marks marks = FindMarks(path, style, page);
  return marks.lastSeparator == kNone ? Text() : path.substr(0, marks.lastSeparator + 1);
}

Text AsciiUpper(Text text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

Text AsciiLower(Text text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool IsHtmlFile(const Text& path, PathStyle style, CodePage page) {
  const Text extension = AsciiUpper(ExtractExtension(path, style, page));
  return extension == ".HTM" || extension == ".HTML";
}

bool IsBackupFile(const Text& path, PathStyle style, CodePage page) {
  return AsciiUpper(ExtractExtension(path, style, page)) == ".BAK";
}

bool IsPageBackupFile(const Text& path, PathStyle style, CodePage page) {
  // The extension is the last four characters; the rest must name an HTML file.
  return IsBackupFile(path, style, page) &&
         IsHtmlFile(path.substr(0, path.size() - 4), style, page);
}

bool IsPageFile(const Text& path, const std::vector<Text>& extensions) {
  if (IsHtmlFile(path)) return true;
  if (extensions.empty()) return false;
  const Text extension = AsciiUpper(ExtractExtension(path));
  for (const Text& added : extensions) {
    if (extension == AsciiUpper(added)) return true;
  }
  return false;
}

bool IsPageBackupFile(const Text& path, const std::vector<Text>& extensions) {
  return IsBackupFile(path) && IsPageFile(path.substr(0, path.size() - 4), extensions);
}

}  // namespace mirvane
