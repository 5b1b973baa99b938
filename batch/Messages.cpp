/*
 * Turns the jobs' outcome codes into paired Chinese and English texts. Start checks go through a
 * switch over named constants, failure reasons through a linear search of a table, and both
 * lookups return references to constants that live as long as the program, so a caller may keep
 * them. The charset remark is the exception: it is put together from the charset's name at each
 * call and returned by value. Nothing here changes after compilation, so the lookups need no order
 * of calls.
 */
#include "batch/Messages.h"

namespace mirvane {
namespace {

// The start checks' messages (MessageOf).
constexpr StartMessage kNoneMessage{"", ""};
constexpr StartMessage kNoFolderGivenMessage{"请选择有效的文件目录!", "no folder was given"};
constexpr StartMessage kFolderMissingMessage{"文件目录不存在!", "the folder does not exist"};
// Shares its Chinese text with the missing folder, so only the English meaning, or the check
// itself, tells the two cases apart.
constexpr StartMessage kNotAFolderMessage{"文件目录不存在!", "the path is not a folder"};
constexpr StartMessage kNoBackupTreatmentMessage{"请选择针对备份文件的操作类别!",
                                          "choose --restore, --delete or both"};
constexpr StartMessage kFolderBusyMessage{"该目录正在被另一个操作处理,请稍后再试!",
                                   "another operation is working on this folder; try again later"};
constexpr StartMessage kCannotHoldFolderMessage{"无法锁定该目录,操作失败!",
                                         "the folder could not be held; nothing was done"};
constexpr StartMessage kNoHtmlFoundMessage{"文件目录中无[*.htm]或者[*.html]文件,操作失败!",
                                    "the folder holds no *.htm or *.html file; nothing was done"};
constexpr StartMessage kNoBackupFoundMessage{"文件目录中无[*.Bak]文件,操作失败!",
                                      "the folder holds no *.Bak file; nothing was done"};

// The failure reasons' texts (TextOf).
struct Entry {
  FailureReason reason;
  ReasonText text;
};

// Each row carries its own reason, so the rows need not follow the enum's order, with one
// exception: kOther must stay last, because TextOf falls back to the last row by position. A new
// reason goes above it.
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

const StartMessage& MessageOf(StartCheck check) {
  switch (check) {
    // Neither outcome has anything to tell the user here, so both share one message object.
    case StartCheck::kReady:
    case StartCheck::kRefusedByCaller:
      return kNoneMessage;
    case StartCheck::kNoFolderGiven:
      return kNoFolderGivenMessage;
    case StartCheck::kFolderMissing:
      return kFolderMissingMessage;
    case StartCheck::kNotAFolder:
      return kNotAFolderMessage;
    case StartCheck::kNoBackupTreatment:
      return kNoBackupTreatmentMessage;
    case StartCheck::kFolderBusy:
      return kFolderBusyMessage;
    case StartCheck::kCannotHoldFolder:
      return kCannotHoldFolderMessage;
    case StartCheck::kNoHtmlFound:
      return kNoHtmlFoundMessage;
    case StartCheck::kNoBackupFound:
      return kNoBackupFoundMessage;
  }
  // Reached only by a value outside the enumerators. With no default label in the switch, a
  // compiler can warn when a new check has no case.
  return kNoneMessage;
}

const ReasonText& TextOf(FailureReason reason) {
  for (const Entry& entry : kTable) {
    if (entry.reason == reason) return entry.text;
  }
  // The row count less one is the index of the last row, so a reason without a row reads as kOther
  // instead of failing.
  return kTable[sizeof kTable / sizeof kTable[0] - 1].text;
}

// Only a guessed charset earns a remark: with "GBK", kDetected gives "检测为 GBK" and "charset
// detected as GBK". The name goes into both texts as passed in.
CharsetRemark CharsetRemarkOf(CharsetSource source, const Text& charset) {
  switch (source) {
    case CharsetSource::kDetected:
      return {"检测为 " + charset, "charset detected as " + charset};
    case CharsetSource::kFallback:
      return {"未能检测,按 " + charset,
              "charset not detected; read as " + charset + ", the locale's legacy charset"};
    // Listed by name, not under a default, so that a new source has to be considered here; they
    // leave the switch for the empty remark below.
    case CharsetSource::kDeclared:
    case CharsetSource::kUtf8:
    case CharsetSource::kAscii:
      break;
  }
  return {};
}

}  // namespace mirvane
