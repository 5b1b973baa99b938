#include "batch/Reasons.h"

#include <cerrno>

#include "files/FileErrors.h"

namespace mirvane {
namespace {

struct Entry {
  FailureReason reason;
  ReasonText text;
};

constexpr Entry kTable[] = {
    {FailureReason::kNone, {"", ""}},
    {FailureReason::kNotProtectedPage, {"不是加密网页", "not a protected page"}},
    {FailureReason::kNulByte, {"文件含有空字节", "the file holds a NUL byte"}},
    {FailureReason::kUnrepresentable,
     {"字符无法转换", "a character cannot be written in the page's charset"}},
    {FailureReason::kUnservedCharset,
     {"不支持的字符集", "the page's charset is not one this program can carry or write back"}},
    {FailureReason::kSymbolicLink, {"符号链接未处理", "a symbolic link; not followed"}},
    {FailureReason::kNotRegularFile, {"不是普通文件", "not a regular file"}},
    {FailureReason::kNotAFolder, {"不是文件夹", "not a folder"}},
    {FailureReason::kFolderMoved, {"文件夹已被移动", "the folder was moved during the job"}},
    {FailureReason::kBackupFailed, {"备份文件失败", "the backup copy could not be made"}},
    {FailureReason::kNoSpace, {"磁盘空间不足", "no space left on the device"}},
    {FailureReason::kQuotaExceeded, {"超出磁盘配额", "disk quota exceeded"}},
    {FailureReason::kNoPermission, {"没有权限", "permission denied"}},
    {FailureReason::kNotFound, {"文件不存在", "no such file"}},
    {FailureReason::kReadOnlyFileSystem, {"只读文件系统", "read-only file system"}},
    {FailureReason::kFileTooLarge, {"文件太大", "file too large"}},
    {FailureReason::kNameTooLong, {"文件名太长", "file name too long"}},
    {FailureReason::kFileBusy, {"文件正在使用", "the file is busy"}},
    {FailureReason::kTooManyOpenFiles, {"打开的文件过多", "too many open files"}},
    {FailureReason::kOutOfMemory, {"内存不足", "out of memory"}},
    {FailureReason::kInputOutput, {"读写错误", "input/output error"}},
    {FailureReason::kFolderBusy,
     {"该目录正在被另一个操作处理", "another operation is working on this folder"}},
    {FailureReason::kOtherTree,
     {"与输出目录重叠", "the folder is the output folder or the folder it is written from"}},
    {FailureReason::kOther, {"未知错误", "unexpected error"}},
};

}  // namespace

const ReasonText& TextOf(FailureReason reason) {
  for (const Entry& entry : kTable) {
    if (entry.reason == reason) return entry.text;
  }
  return kTable[sizeof kTable / sizeof kTable[0] - 1].text;
}

FailureReason ReasonOfFileError(const std::error_code& error) {
  if (!error) return FailureReason::kNone;
  if (error.category() == FileCategory()) {
    switch (static_cast<FileErrc>(error.value())) {
      case FileErrc::kIsSymbolicLink:
        return FailureReason::kSymbolicLink;
      case FileErrc::kNotRegularFile:
        return FailureReason::kNotRegularFile;
      case FileErrc::kFolderMoved:
        return FailureReason::kFolderMoved;
      case FileErrc::kNameNotInCodePage:
        return FailureReason::kUnrepresentable;
      case FileErrc::kFolderBusy:
        return FailureReason::kFolderBusy;
      case FileErrc::kOtherTree:
        return FailureReason::kOtherTree;
    }
    return FailureReason::kOther;
  }
  if (error.category() == SystemErrorCategory()) return ReasonOfSystemError(error.value());
  return FailureReason::kOther;
}

FailureReason ReasonOfSystemError(int error) {
  switch (error) {
    case 0:
      return FailureReason::kNone;
    case ENOSPC:
      return FailureReason::kNoSpace;
#ifdef EDQUOT
    case EDQUOT:
      return FailureReason::kQuotaExceeded;
#endif
    case EACCES:
    case EPERM:
      return FailureReason::kNoPermission;
    case ENOENT:
      return FailureReason::kNotFound;
    case EROFS:
      return FailureReason::kReadOnlyFileSystem;
    case EFBIG:
      return FailureReason::kFileTooLarge;
    case ENAMETOOLONG:
      return FailureReason::kNameTooLong;
#ifdef ETXTBSY
    case ETXTBSY:
#endif
    case EBUSY:
      return FailureReason::kFileBusy;
    case EMFILE:
    case ENFILE:
      return FailureReason::kTooManyOpenFiles;
    case ENOMEM:
      return FailureReason::kOutOfMemory;
    case EIO:
      return FailureReason::kInputOutput;
    case ENOTDIR:
      return FailureReason::kNotAFolder;
    case EISDIR:
      return FailureReason::kNotRegularFile;
    case ELOOP:
      return FailureReason::kSymbolicLink;
    default:
      return FailureReason::kOther;
  }
}

FailureReason ReasonOfOutcome(const PageOutcome& outcome) {
  switch (outcome.failure) {
    case PageFailure::kNone:
      return FailureReason::kNone;
    case PageFailure::kNulByte:
      return FailureReason::kNulByte;
    case PageFailure::kNotProtectedPage:
      return FailureReason::kNotProtectedPage;
    case PageFailure::kUnrepresentable:
      return FailureReason::kUnrepresentable;
    case PageFailure::kUnservedCharset:
      return FailureReason::kUnservedCharset;
    case PageFailure::kOutOfMemory:
      return FailureReason::kOutOfMemory;
    case PageFailure::kReadFailed:
    case PageFailure::kWriteFailed: {
      const FailureReason reason = ReasonOfSystemError(outcome.error);
      return reason == FailureReason::kNone ? FailureReason::kInputOutput : reason;
    }
  }
  return FailureReason::kOther;
}

CharsetRemark CharsetRemarkOf(CharsetSource source, const Text& charset) {
  switch (source) {
    case CharsetSource::kDetected:
      return {"检测为 " + charset, "charset detected as " + charset};
    case CharsetSource::kFallback:
      return {"未能检测,按 " + charset,
              "charset not detected; read as " + charset + ", the locale's legacy charset"};
    case CharsetSource::kDeclared:
    case CharsetSource::kUtf8:
    case CharsetSource::kAscii:
      break;
  }
  return {};
}

}  // namespace mirvane
