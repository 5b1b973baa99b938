#pragma once
// Path rules as pure string functions, in either path style.
#include "codec/Types.h"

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

Text NormalizeFolderPath(const Text& path, PathStyle style = kNativePathStyle);
// From the last "." after every separator, the dot included; empty when there is none.
Text ExtractExtension(const Text& path, PathStyle style = kNativePathStyle);
// The part after the last separator, and the part up to and including it.
Text ExtractName(const Text& path, PathStyle style = kNativePathStyle);
Text ExtractFolderPart(const Text& path, PathStyle style = kNativePathStyle);

// ASCII-only case folding.
Text AsciiUpper(Text text);
Text AsciiLower(Text text);

bool IsHtmlFile(const Text& path, PathStyle style = kNativePathStyle);
bool IsBackupFile(const Text& path, PathStyle style = kNativePathStyle);

}  // namespace mirvane
