#pragma once
// Gathering a file's content into large writes, for both file services (POSIX and Windows).
#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>

#include "base/Types.h"
#include "files/Files.h"

namespace mirvane::detail {

// Hands produce's pieces to write(data, size), small pieces gathered into writes of up to
// 1 MiB, large pieces straight through; a hole (null data, see ByteSink) as write(nullptr,
// size) once the pieces before it are written. The buffer is taken from the thread and given back at
// the end, so that a batch job writing thousands of small files neither allocates nor touches
// a full buffer for each; a call made while another holds it simply starts with an empty one.
template <class Write>
void WriteGathered(const std::function<void(const ByteSink&)>& produce, Write&& write) {
  constexpr std::size_t kSize = 1 << 20;
  thread_local Text spare;
  struct Buffer {
    Text text = std::move(spare);
    ~Buffer() { spare = std::move(text); }
  } buffer;
  buffer.text.clear();
  produce([&](std::string_view piece) {
    if (piece.data() == nullptr && !piece.empty()) {
      // A hole: what came before it is written first, and the hole goes as it is.
      write(buffer.text.data(), buffer.text.size());
      buffer.text.clear();
      write(nullptr, piece.size());
      return;
    }
    if (buffer.text.size() + piece.size() > kSize) {
      write(buffer.text.data(), buffer.text.size());
      buffer.text.clear();
    }
    if (piece.size() >= kSize) {
      write(piece.data(), piece.size());
    } else {
      buffer.text.append(piece);
    }
  });
  write(buffer.text.data(), buffer.text.size());
}

}  // namespace mirvane::detail
