#pragma once
// Path rules as pure string functions, in either path style.
#include <vector>

#include "codec/CodePage.h"
#include "base/Types.h"

namespace mirvane {

// Windows: "\" separates folders, ":" ends a drive, the first "/" of a folder path becomes "\",
// and the second byte of a double-byte character is never a separator.
// Posix: "/" is the only separator; "\" and ":" are name characters.
enum class PathStyle { Windows, Posix };
#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

// The code page tells the Windows style which bytes start a double-byte character; the
// Posix style ignores it. By default it is the active code page at the moment of the call.

// Returns a blank path (empty, or only bytes 0 to 32) unchanged. Otherwise, in Windows style,
// replaces the first "/" by "\"; then appends the separator unless the path already ends in
// one. Nothing is trimmed.
Text NormalizeFolderPath(const Text& path, PathStyle style = kNativePathStyle,
                         CodePage page = ActiveCodePage());
// From the last "." after every separator, the dot included; empty when there is none.
Text ExtractExtension(const Text& path, PathStyle style = kNativePathStyle,
                      CodePage page = ActiveCodePage());
// The part after the last separator, and the part up to and including it.
Text ExtractName(const Text& path, PathStyle style = kNativePathStyle,
                 CodePage page = ActiveCodePage());
Text ExtractFolderPart(const Text& path, PathStyle style = kNativePathStyle,
                       CodePage page = ActiveCodePage());

// A path relative to a job's top folder with "/" between its names, as exclude patterns and
// the output tree take it: in Windows style every separator "\" becomes "/" (a second byte
// "\" of a double-byte character stays); in Posix style it is returned as it is.
Text SlashSeparated(std::string_view relative, PathStyle style = kNativePathStyle,
                    CodePage page = ActiveCodePage());

// ASCII-only case folding: only "a" to "z" (upper) or "A" to "Z" (lower) change.
Text AsciiUpper(Text text);
Text AsciiLower(Text text);

// The extension, upper-cased in ASCII, is ".HTM" or ".HTML" (HTML file) or ".BAK" (backup).
bool IsHtmlFile(const Text& path, PathStyle style = kNativePathStyle,
                CodePage page = ActiveCodePage());
bool IsBackupFile(const Text& path, PathStyle style = kNativePathStyle,
                  CodePage page = ActiveCodePage());
// A backup file that the jobs made, or could have made: NAME.htm.Bak or NAME.html.Bak in
// any case, so that the path without its extension is an HTML file. The backup job treats
// only these; another .bak file is none of the program's business.
bool IsPageBackupFile(const Text& path, PathStyle style = kNativePathStyle,
                      CodePage page = ActiveCodePage());
// The same with more extensions of pages, each with its dot, in any case (".shtml"): an HTML
// file or a file with one of them, and a backup file of such a page.
bool IsPageFile(const Text& path, const std::vector<Text>& extensions);
bool IsPageBackupFile(const Text& path, const std::vector<Text>& extensions);

}  // namespace mirvane
