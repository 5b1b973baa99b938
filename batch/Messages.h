#pragma once
// The one table of the texts a user reads from the jobs and their start: the start checks'
// messages, the single-file messages, the statuses and remarks of the result rows and the
// failure reasons. Each is the program's own Chinese text (UTF-8), as the windows show it and
// the command line prints it, with its meaning in English, which the command line prints
// beside it. The captions of the windows' message boxes ("提示"...) belong to the windows.
#include "base/Types.h"
#include "codec/CodePage.h"

namespace mirvane {

// A message and what it means in English.
struct UserMessage {
  const char* text;
  const char* meaning;
};

// --- The start of a folder job (batch/JobStart.h) ---

// The outcome of the start, in the order the checks are made; the first that fails wins.
enum class StartCheck {
  kReady,              // held (unless not asked to), counted, files found
  kNoFolderGiven,      // the folder text is empty
  kFolderMissing,      // nothing is at the path
  kNotAFolder,         // something that is no folder is at the path
  kNoBackupTreatment,  // a backup job with neither restore nor delete
  kRefusedByCaller,    // prepare said no (it has said why)
  kFolderBusy,         // another job holds the folder, or a folder above it
  kCannotHoldFolder,   // the folder could not be held for another reason (error says which)
  kNoHtmlFound,        // the count found no page
  kNoBackupFound,      // the count found no backup file
};

// The message of a check that failed: the program's own Chinese text, as the windows show it
// and the command line prints it, and its meaning in English. Empty texts for kReady and
// kRefusedByCaller.
using StartMessage = UserMessage;
const StartMessage& MessageOf(StartCheck check);

// The windows' message when the job's thread could not be started.
inline constexpr UserMessage kCannotStartThread{"无法启动操作线程!",
                                                "the job's thread could not be started"};

// --- One file encoded or decoded (the File tab, encode-file and decode-file) ---

inline constexpr UserMessage kSourceMissing{"来源文件不存在!", "the source file does not exist"};
inline constexpr UserMessage kEncoded{"文件加密成功!", "the file was encoded"};
inline constexpr UserMessage kEncodeFailed{"文件加密失败!", "the file could not be encoded"};
inline constexpr UserMessage kDecoded{"文件解密成功!", "the file was decoded"};
inline constexpr UserMessage kDecodeFailed{"文件解密失败!", "the file could not be decoded"};
// The remark after kEncodeFailed or kDecodeFailed of a target whose folder is missing (the
// command line; the windows' file dialogs offer no such target).
inline constexpr UserMessage kTargetFolderMissing{"目标文件夹不存在",
                                                  "the target's folder does not exist"};

// --- The command line's words for a start whose windows' message would mislead in a shell ---

// The path names a file, or anything else but a folder: the windows' "文件目录不存在!" (the
// folder does not exist) says the same of a path that names nothing.
inline constexpr UserMessage kPathNotAFolder{"路径不是文件目录!", "the path is not a folder"};
// A tree without pages, or without backups: nothing to do, which is no failure in a shell
// (the windows' messages end in "操作失败", the operation failed).
inline constexpr UserMessage kNoHtmlToDo{"文件目录中无[*.htm]或者[*.html]文件,无需操作",
                                         "the folder holds no *.htm or *.html file; nothing to do"};
inline constexpr UserMessage kNoBackupToDo{"文件目录中无[*.Bak]文件,无需操作",
                                           "the folder holds no *.Bak file; nothing to do"};
// A folder that could not be read, so that nothing could be counted in it: the windows take it
// for one without pages.
inline constexpr UserMessage kFolderUnreadable{"无法读取文件目录,操作失败!",
                                               "the folder cannot be read; nothing was done"};

// --- The command line's notice after a run ---

// Said once after an in-place run that left backups beside the pages (not with --quiet).
inline constexpr UserMessage kBackupsBesidePages{
    "备份文件(*.Bak)与网页在同一目录中,网站的访问者可以下载它们,看到网页的原始代码!"
    "请用 --backup-dir 把备份放到网站目录以外,或按自述文件中的规则禁止网站服务器提供 *.Bak "
    "文件。",
    "the backups (*.Bak) lie beside the pages, where the site's visitors can fetch them and "
    "read the pages' source: keep them outside the served folder with --backup-dir DIR, or "
    "make the web server refuse *.Bak files: the README gives the rules for nginx, Apache and "
    "IIS"};

// --- The status column of a result row ---

inline constexpr char kSucceededStatus[] = "完成";  // done
inline constexpr char kFailedStatus[] = "失败";     // failed

// --- The other remarks of the result rows ---

// The remark of a file that was left alone because its backup copy could not be made
// ("the backup copy could not be made").
inline constexpr char kBackupFailedRemark[] = "备份文件失败";
// The remark and the reason of a page rewritten whose earlier backup was kept: the page held
// more protection layers than the backup (it was encoded again, or decoded after a second
// encode), so the backup, nearer to the page from before the first run, was not replaced.
inline constexpr char kBackupKeptRemark[] = "备份已保留";
inline constexpr char kBackupKeptReason[] =
    "the backup was kept: it holds the page with fewer protection layers than the page had, "
    "nearer to the page from before, so a copy of the page did not replace it";
// The remark and the reason of a page that an encode protected although it already was a
// protected page ("already a protected page, protected again"): it now holds a protected
// page inside the protected page, which a browser still shows, but which a decode gives back
// only as the first protected page. It goes before any other remark of the row.
inline constexpr char kAlreadyProtectedRemark[] = "已是加密网页,再次加密";
inline constexpr char kAlreadyProtectedReason[] =
    "the page already was a protected page and was protected again";
// The remarks of pages left alone because they already are what the job would make them
// ("already protected, skipped", "not protected, skipped").
inline constexpr char kSkippedProtectedRemark[] = "已加密,跳过";
inline constexpr char kSkippedPlainRemark[] = "未加密,跳过";
// The remarks of entries that a job with an output folder copies as they are: a link, made
// again there as a link with the same target ("a symbolic link, copied as a link"), an
// excluded path ("excluded, copied as it is"), and any other file.
inline constexpr char kLinkCopiedRemark[] = "符号链接,已复制为链接";
// The remark of a link that leads out of the tree, copied as what it leads to when asked
// ("a symbolic link, copied as what it points to").
inline constexpr char kLinkReferentCopiedRemark[] = "符号链接,已复制所指内容";
inline constexpr char kExcludedCopiedRemark[] = "已排除,原样复制";
// The remark of a file that is no page, copied as it is into the output folder ("not a page,
// copied as it is").
inline constexpr char kCopiedRemark[] = "非网页,原样复制";
// The remark of a link that a job asked to skip links passed over: never followed, not
// copied, and no failure ("a symbolic link, skipped").
inline constexpr char kLinkSkippedRemark[] = "符号链接,跳过";
// The English words that a failed row of the backup job adds to the reason of a backup that
// could not be deleted, once restored or alone.
inline constexpr char kRestoredNotDeletedDetail[] =
    "restored, but the backup could not be deleted";
inline constexpr char kNotDeletedDetail[] = "the backup could not be deleted";
// The remark and the reason of a file written whose owner or group could not be kept (a job
// that is not privileged): it belongs to the job's user, and its group was given nothing.
inline constexpr char kOwnerChangedRemark[] = "所有者已改变";
inline constexpr char kOwnerChangedReason[] =
    "the owner changed: the file now belongs to the user who ran the job, and its group has "
    "no permission that the page gave its own group";

// The remark of a page done whose charset was guessed from its bytes ("检测为 GBK") or, where
// they told too little, fallen back to ("未能检测,按 GBK"), and its English meaning; both
// empty for a charset that the page declared or that its bytes leave no doubt about (UTF-8,
// ASCII).
struct CharsetRemark {
  Text remark;   // UTF-8
  Text meaning;  // English
};
CharsetRemark CharsetRemarkOf(CharsetSource source, const Text& charset);

// --- Why a file or a folder failed: the remark of a failed row ---

enum class FailureReason {
  kNone,
  kNotProtectedPage,
  kNulByte,
  kUnrepresentable,
  kUnservedCharset,
  kSymbolicLink,
  kNotRegularFile,
  kNotAFolder,
  kFolderMoved,
  kBackupFailed,
  kNoSpace,
  kQuotaExceeded,
  kNoPermission,
  kNotFound,
  kReadOnlyFileSystem,
  kFileTooLarge,
  kNameTooLong,
  kFileBusy,
  kTooManyOpenFiles,
  kOutOfMemory,
  kInputOutput,
  kFolderBusy,
  kOtherTree,
  kOther,
};

struct ReasonText {
  const char* remark;   // the row's remark, UTF-8
  const char* meaning;  // the same in English
};

// The texts of a reason. kNone has empty texts.
const ReasonText& TextOf(FailureReason reason);

}  // namespace mirvane
