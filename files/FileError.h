#pragma once
// The error of the file services.
#include <stdexcept>
#include <string>

namespace mirvane {

// Raised when a file cannot be opened, created, read or written. error() is the system's
// error number when one is known, else 0.
class FileError : public std::runtime_error {
 public:
  explicit FileError(const std::string& what, int error = 0)
      : std::runtime_error(what), error_(error) {}
  int error() const { return error_; }

 private:
  int error_;
};

}  // namespace mirvane
