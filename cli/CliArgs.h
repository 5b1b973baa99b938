#pragma once
// The command line of mirvane-cli, read into a plain description of one run.
#include <optional>
#include <string>
#include <vector>

#include "codec/CodePage.h"
#include "base/Types.h"

namespace mirvane::cli {

enum class Command {
  Help,
  Version,
  Encode,        // encode SOURCE TARGET
  Decode,        // decode SOURCE TARGET
  EncodeFolder,  // encode-folder FOLDER
  DecodeFolder,  // decode-folder FOLDER
  Backups,       // backups FOLDER
};

// A target of "-" writes to standard output; a source of "-" reads standard input.
inline constexpr char kStandardOutput[] = "-";
inline constexpr char kStandardInput[] = "-";

struct Invocation {
  Command command = Command::Help;
  Text source;                     // encode, decode
  Text target;                     // encode, decode
  Text folder;                     // the folder commands, as given
  bool makeBackups = false;        // --backup, or --backup-dir
  // --backup-dir DIR (folder commands): the backups are in DIR at the pages' relative paths
  // rather than beside the pages
  std::optional<Text> backupDir;
  bool includeSubfolders = false;  // --recursive
  bool restore = false;            // --restore
  bool remove = false;             // --delete
  bool dryRun = false;
  bool json = false;
  std::optional<CodePage> codePage;  // --codepage; the locale's when absent
  // encode-folder and decode-folder only:
  std::optional<Text> output;      // --output DIR: write the result tree there
  std::vector<Text> excludes;      // --exclude GLOB, in the order given
  std::vector<Text> excludeFiles;  // --exclude-from FILE, read when the run starts
  std::vector<Text> extensions;    // --ext LIST: more extensions of pages, each with its dot
  bool skipProtected = false;      // --skip-protected (encode-folder)
  bool skipPlain = false;          // --skip-plain (decode-folder)
  bool skipLinks = false;          // --skip-links (folder commands)
  bool copyUnsafeLinks = false;    // --copy-unsafe-links (with --output)
  bool quiet = false;              // -q: no rows, bar, summary or notice; failures on stderr
  bool verbose = false;            // -v: the success message of a single file, the summary always
};

struct ParseResult {
  Invocation invocation;
  std::string error;  // empty when the command line is sound
};

// Reads the arguments after the program's name with getopt_long. Options may stand before or
// after the operands; "--" ends the options; "--codepage 936" and "--codepage=936" are the
// same; a long option may be shortened to any unambiguous beginning ("--rec"); the common ones
// have short forms (-b -r -n -o DIR -q -v -h -V), which may be grouped ("-rb"). A mistyped
// option or command is answered with the nearest name. --help and --version win over
// everything else, errors included.
ParseResult ParseArguments(const std::vector<std::string>& arguments);

// A code page as people name it: its number ("936", "65001"), "cp" and its number ("cp936"),
// or a label of the charset it holds, as pages declare theirs ("gbk", "gb2312", "utf-8",
// "utf8"), in any case. Nothing for a name of no code page that the program serves.
std::optional<CodePage> ParseCodePage(const std::string& name);
// The forms ParseCodePage takes, for messages.
inline constexpr char kCodePageForms[] =
    "936 (also cp936, gbk, gb2312) or 65001 (also utf-8, utf8)";

// The extensions of a --ext LIST ("shtml,.stm"), each with its dot; nothing when an item is
// empty or holds a separator, or is an extension that no page may have: the backups' "bak",
// and those of files read as XML ("xhtml", "xht", "xml", "svg", in any case), which the
// protected page cannot be; refused (when given) then says which and why.
std::optional<std::vector<Text>> ParseExtensions(const std::string& list,
                                                 std::string* refused = nullptr);

// The command's name as typed ("encode-folder").
const char* CommandText(Command command);

// True for the commands that walk a folder.
bool IsFolderCommand(Command command);

}  // namespace mirvane::cli
