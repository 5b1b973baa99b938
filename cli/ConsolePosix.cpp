/*
 * Answers the terminal questions through ioctl, isatty and the locale's codeset name; the two
 * console functions are constants here, since text reaches the terminal as bytes.
 */
#include "cli/Console.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace mirvane::cli {

bool IsTerminal(int fd) { return isatty(fd) == 1; }

int TerminalWidth(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

CodePage ConsoleCodePage() {
  std::string codeset = nl_langinfo(CODESET);
  for (char& c : codeset) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // Compared after upper-casing, so "gbk" matches too; the prefix covers GB2312, GBK and GB18030.
  const bool gb = codeset.rfind("GB", 0) == 0 || codeset == "CP936" || codeset == "EUC-CN";
  return gb ? CodePage::Cp936 : CodePage::Utf8;
}

bool WriteToConsole(std::FILE*, std::u16string_view) { return false; }

bool EnableEscapes(int) { return true; }

}  // namespace mirvane::cli
