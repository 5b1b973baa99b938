#pragma once
// Large buffers: asks the system to back a freshly reserved buffer with huge pages, so that
// filling hundreds of megabytes takes a few hundred page faults instead of many thousands.
// For the codec's and the file services' large buffers.
#include <cstddef>

namespace mirvane::detail {

// Advises the whole 2 MiB pages inside [data, data + size); does nothing for small buffers
// or where the system has no such advice. Call it before the buffer is written.
void AdviseLargeBuffer(void* data, std::size_t size);

template <class String>
void ReserveLarge(String& text, std::size_t units) {
  const std::size_t before = text.capacity();
  text.reserve(units);
  if (text.capacity() != before) {
    AdviseLargeBuffer(text.data() + text.size(),
                      (text.capacity() - text.size()) * sizeof(typename String::value_type));
  }
}

}  // namespace mirvane::detail
