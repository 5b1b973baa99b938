#pragma once
// The protected page and the single-file transforms.
#include <string_view>

#include "codec/Types.h"

namespace mirvane {

// The payload of a loaded page. Throws std::runtime_error for an empty list.
Text ExtractPayload(const LineList& page);
// The page's content in the active code page. Throws as ExtractPayload does.
Text DecodePayload(const LineList& page);
// True for text made only of what the escaper (or a browser's escape) writes.
bool IsEscapedText(std::string_view payload);

// Neither lets an error out: every failure is the result false.
bool EncodeHtmlFile(LineList& source, LineList& page, const Text& sourcePath, const Text& targetPath);
bool DecodeHtmlFile(LineList& source, LineList& output, const Text& sourcePath, const Text& targetPath);

}  // namespace mirvane
