#pragma once
// One run of mirvane-cli, from its arguments to its exit status.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliArgs.h"
#include "codec/CodePage.h"

namespace mirvane::cli {

// Exit statuses.
inline constexpr int kAllSucceeded = 0;
inline constexpr int kSomeFailed = 1;
inline constexpr int kWrongUsage = 2;
// Every file succeeded, but the reader of standard output went away (... | head): the program
// ends as SIGPIPE ends GNU tools, which a shell shows as 141.
inline constexpr int kReaderGone = 128 + 13;

// Where a run writes.
struct Console {
  std::FILE* in = stdin;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  bool progress = false;           // draw the progress bar and the summary on err
  int width = 80;                  // of the terminal that err is
  CodePage page = CodePage::Utf8;  // of the program's own texts
  // A console that takes UTF-16 (Windows): the texts written there are shown in every
  // character whatever the console's code page, the program's own made in UTF-8. A pipe or a
  // file gets the bytes as they are.
  bool outConsole = false;
  bool errConsole = false;
  bool escapes = true;  // err takes ESC [K; else the bar is drawn over with spaces
  // out is a terminal too (the one err is, as a rule): a row written there erases the bar
  // first.
  bool outTerminal = false;
};

// Runs a parsed command line. The active code page must already be set.
int Run(const Invocation& invocation, const Console& console);

// Parses the arguments (after the program's name), sets the active code page from
// --codepage or else to localePage, and runs.
int RunCommandLine(const std::vector<std::string>& arguments, CodePage localePage,
                   const Console& console);

}  // namespace mirvane::cli
