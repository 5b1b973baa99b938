#pragma once
// How the program's layers say that something failed. One rule a layer:
//
// - The whole-file helpers of files/Files.h (ReadWholeFile, WriteFileAtomically) throw
//   FileError (files/FileError.h), with the system's error number; a few of its calls answer
//   with a bool or an optional instead, as their comments say.
// - The descriptor-relative services of the folder jobs (files/FolderFiles.h,
//   files/LinkFiles.h) return a std::error_code: empty when it worked, else a system error
//   (SystemError below) or one of the cases of FileErrc, which the file system has no number
//   for. Their callers tell them apart by category and value, never by a number alone.
// - The jobs (batch/) turn both into outcomes: each file and folder becomes a row that says
//   whether it worked and why not (batch/Reasons.h), and a job lets nothing out but what ends
//   it early.
//
// Every function of files/ whose result says whether it worked is [[nodiscard]]: a caller
// that means to ignore one says so with a (void) and a comment.
#include <string>
#include <system_error>
#include <type_traits>

namespace mirvane {

// The failures of the file services that are no system error.
enum class FileErrc {
  kIsSymbolicLink = 1,  // the name is a link; it was not followed
  kNotRegularFile,      // the name is a folder, a pipe, a device...
  kFolderMoved,         // a folder was no longer where the walk left it
  kNameNotInCodePage,   // a listed name has no bytes in the code page
  kFolderBusy,          // another job holds the folder (FolderHold)
  kOtherTree,           // the folder is the other tree of the job (its output)
};

// Their category, named "mirvane.files".
const std::error_category& FileCategory() noexcept;

inline std::error_code make_error_code(FileErrc error) noexcept {
  return {static_cast<int>(error), FileCategory()};
}

// The category of the services' system errors: the system's own on POSIX systems (errno
// values); on Windows, where each Win32 error and NTSTATUS is mapped to the errno value it
// stands for, the generic one, whose values are those errno values.
inline const std::error_category& SystemErrorCategory() noexcept {
#ifdef _WIN32
  return std::generic_category();
#else
  return std::system_category();
#endif
}

// A system error of the services from its errno value; 0 gives the empty code (no error).
inline std::error_code SystemError(int number) noexcept {
  return number == 0 ? std::error_code() : std::error_code(number, SystemErrorCategory());
}

// The errno value of a system error of the services; 0 for no error or one of FileErrc.
inline int SystemErrorNumber(const std::error_code& error) noexcept {
  return error.category() == SystemErrorCategory() ? error.value() : 0;
}

}  // namespace mirvane

template <>
struct std::is_error_code_enum<mirvane::FileErrc> : std::true_type {};
