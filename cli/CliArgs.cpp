#include "cli/CliArgs.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace mirvane::cli {
namespace {

struct CommandName {
  const char* name;
  Command command;
};
constexpr std::array<CommandName, 5> kCommands{{
    {"encode", Command::Encode},
    {"decode", Command::Decode},
    {"encode-folder", Command::EncodeFolder},
    {"decode-folder", Command::DecodeFolder},
    {"backups", Command::Backups},
}};

// The codes getopt_long gives for the options that have no short form.
enum LongOnly : int {
  kRestore = 256,
  kDelete,
  kJson,
  kCodepage,
  kExclude,
  kExcludeFrom,
  kSkipProtected,
  kSkipPlain,
  kSkipLinks,
  kExt,
  kCopyUnsafeLinks,
  kBackupDir,
};

// Every option, in the order that --help lists them. getopt_long takes unambiguous
// abbreviations of the long names ("--rec" for "--recursive").
constexpr std::array<option, 21> kOptions{{
    {"backup", no_argument, nullptr, 'b'},
    {"backup-dir", required_argument, nullptr, kBackupDir},
    {"restore", no_argument, nullptr, kRestore},
    {"delete", no_argument, nullptr, kDelete},
    {"recursive", no_argument, nullptr, 'r'},
    {"dry-run", no_argument, nullptr, 'n'},
    {"output", required_argument, nullptr, 'o'},
    {"copy-unsafe-links", no_argument, nullptr, kCopyUnsafeLinks},
    {"exclude", required_argument, nullptr, kExclude},
    {"exclude-from", required_argument, nullptr, kExcludeFrom},
    {"ext", required_argument, nullptr, kExt},
    {"skip-protected", no_argument, nullptr, kSkipProtected},
    {"skip-plain", no_argument, nullptr, kSkipPlain},
    {"skip-links", no_argument, nullptr, kSkipLinks},
    {"json", no_argument, nullptr, kJson},
    {"codepage", required_argument, nullptr, kCodepage},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
}};
// "-" first: operands come back in their place (code 1), so options may follow them whatever
// POSIXLY_CORRECT says; ":" next: a missing value is told apart and nothing is printed.
constexpr char kShortOptions[] = "-:bo:rnqvhV";

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The option's name as the messages give it: "--output".
std::string NameOf(int code) {
  for (const option& entry : kOptions) {
    if (entry.name != nullptr && entry.val == code) return std::string("--") + entry.name;
  }
  return std::string("-") + static_cast<char>(code);
}

// Whether the option with that code takes a value.
bool TakesValue(int code) {
  for (const option& entry : kOptions) {
    if (entry.name != nullptr && entry.val == code) return entry.has_arg != no_argument;
  }
  return false;
}

// The edit distance of two short words (insertions, deletions, substitutions and swaps of
// neighbours), for "did you mean".
std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The nearest of the names to a mistyped word, when it is near enough to be meant.
std::string Nearest(const std::string& word, const std::vector<std::string>& names) {
  std::string best;
  std::size_t bestDistance = std::max<std::size_t>(2, word.size() / 3) + 1;
  for (const std::string& name : names) {
    const std::size_t distance = Distance(word, name);
    if (distance < bestDistance) {
      best = name;
      bestDistance = distance;
    }
  }
  return best;
}

std::string DidYouMean(const std::string& nearest) {
  return nearest.empty() ? std::string() : "; did you mean '" + nearest + "'?";
}

// The message for a long option that getopt_long did not take: ambiguous or unknown.
std::string UnknownLongOption(const std::string& argument) {
  const std::string typed = argument.substr(0, argument.find('='));
  const std::string word = typed.substr(2);
  std::vector<std::string> names;
  std::vector<std::string> matches;
  for (const option& entry : kOptions) {
    if (entry.name == nullptr) continue;
    names.push_back(std::string("--") + entry.name);
    if (std::strncmp(entry.name, word.c_str(), word.size()) == 0) matches.push_back(names.back());
  }
  if (matches.size() > 1) {
    std::string message = "option '" + typed + "' is ambiguous; possibilities:";
    for (const std::string& match : matches) message += " '" + match + "'";
    return message;
  }
  return "unknown option '" + typed + "'" + DidYouMean(Nearest(typed, names));
}

// Which commands an option belongs to.
bool OptionApplies(int code, Command command) {
  const bool rewrite = command == Command::EncodeFolder || command == Command::DecodeFolder;
  switch (code) {
    case 'b':
    case 'o':
    case kExclude:
    case kExcludeFrom:
    case kCopyUnsafeLinks:
      return rewrite;
    case kRestore:
    case kDelete:
      return command == Command::Backups;
    case kBackupDir:
      return IsFolderCommand(command);
    case 'r':
    case 'n':
    case kJson:
    case kExt:
    case kSkipLinks:
      return IsFolderCommand(command);
    case kSkipProtected:
      return command == Command::EncodeFolder;
    case kSkipPlain:
      return command == Command::DecodeFolder;
    default:
      return true;  // --codepage, --quiet, --verbose
  }
}

// getopt_long keeps its place in globals: start it afresh for each command line (glibc and
// the mingw-w64 runtime both start again when optind is 0).
void ResetOptionScanner() {
  optind = 0;
  opterr = 0;
}

}  // namespace

bool IsFolderCommand(Command command) {
  return command == Command::EncodeFolder || command == Command::DecodeFolder ||
         command == Command::Backups;
}

std::optional<CodePage> ParseCodePage(const std::string& name) {
  std::string_view number = name;
  if (number.size() > 2 && Lower(std::string(number.substr(0, 2))) == "cp") number.remove_prefix(2);
  if (!number.empty() && number.size() <= 5 &&
      std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const std::optional<Charset> charset =
        Charset::OfCodePage(static_cast<unsigned>(std::stoul(std::string(number))));
    return charset ? charset->codePage() : std::nullopt;
  }
  // The labels of the charsets, as pages declare them; the code page that holds it.
  const std::optional<Charset> charset = CharsetFromLabel(name);
  return charset ? charset->codePage() : std::nullopt;
}

std::optional<std::vector<Text>> ParseExtensions(const std::string& list, std::string* refused) {
  std::vector<Text> extensions;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    std::string item = list.substr(start, comma == std::string::npos ? comma : comma - start);
    if (item.starts_with('.')) item.erase(0, 1);
    if (item.empty() || item.find_first_of("/\\.") != std::string::npos) return std::nullopt;
    // A backup is never a page: its rewrite would replace the way back, and backups would
    // take the backups of backups for pages' backups.
    const std::string lower = Lower(item);
    if (lower == "bak") {
      if (refused != nullptr) {
        *refused = "option '--ext' refuses '" + item + "': it is the backups' own extension";
      }
      return std::nullopt;
    }
    // A file of these is read as XML by browsers and servers: the protected page is HTML
    // that writes the page with document.write, which an XML document cannot run, and its
    // banner comments hold "--", which an XML parser refuses.
    if (lower == "xhtml" || lower == "xht" || lower == "xml" || lower == "svg") {
      if (refused != nullptr) {
        *refused = "option '--ext' refuses '" + item +
                   "': such a file is read as XML, and the protected page is HTML that writes "
                   "the page with document.write, which an XML parser refuses";
      }
      return std::nullopt;
    }
    extensions.push_back("." + item);
    if (comma == std::string::npos) return extensions;
    start = comma + 1;
  }
}

ParseResult ParseArguments(const std::vector<std::string>& arguments) {
  ParseResult result;
  Invocation& run = result.invocation;
  std::vector<int> options;  // the codes given, in order
  std::vector<std::string> operands;
  bool helpAsked = false;
  bool versionAsked = false;
  auto fail = [&](std::string message) {
    if (result.error.empty()) result.error = std::move(message);
  };

  // getopt_long wants the program's name first and may write into the strings.
  std::vector<std::string> words{"mirvane-cli"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  ResetOptionScanner();
  for (;;) {
    const int code = getopt_long(argc, argv.data(), kShortOptions, kOptions.data(), nullptr);
    if (code == -1) break;
    switch (code) {
      case 1:  // an operand, in its place
        operands.emplace_back(optarg);
        continue;
      case 'h':
        helpAsked = true;
        continue;
      case 'V':
        versionAsked = true;
        continue;
      case ':':
        // The mingw-w64 runtime also answers so for a value given to an option without one.
        if (!TakesValue(optopt)) {
          fail("option '" + NameOf(optopt) + "' takes no value");
          continue;
        }
        fail("option '" + NameOf(optopt) + "' needs a value" +
             (optopt == kCodepage ? std::string(": ") + kCodePageForms : std::string()));
        continue;
      case '?': {
        const bool longOption = optopt == 0 || optopt > 255;
        const std::string argument = optind > 0 && optind <= argc ? words[optind - 1] : "";
        if (optopt != 0 && longOption) {
          fail("option '" + NameOf(optopt) + "' takes no value");
        } else if (optopt == 0 && argument.rfind("--", 0) == 0) {
          fail(UnknownLongOption(argument));
        } else if (optopt != 0) {
          // A short option: the nearest long one may be what was meant ("-x").
          fail(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
        } else {
          fail("unknown option '" + argument + "'");
        }
        continue;
      }
      case kCodepage:
        run.codePage = ParseCodePage(optarg);
        if (!run.codePage)
          fail("unknown code page '" + std::string(optarg) + "': use " + kCodePageForms);
        break;
      case kExt: {
        std::string refused;
        const auto extensions = ParseExtensions(optarg, &refused);
        if (!extensions) {
          fail(!refused.empty() ? refused
                                : "option '--ext' takes extensions separated by commas "
                                  "('shtml,stm'), not '" +
                                      std::string(optarg) + "'");
          continue;
        }
        run.extensions.insert(run.extensions.end(), extensions->begin(), extensions->end());
        break;
      }
      case 'o':
      case kBackupDir:
      case kExclude:
      case kExcludeFrom: {
        const std::string value = optarg;
        if (value.empty()) {
          fail("option '" + NameOf(code) + "' needs a value");
          continue;
        }
        if (code == 'o') {
          if (run.output) fail("option '--output' may be given once");
          run.output = value;
        } else if (code == kBackupDir) {
          if (run.backupDir) fail("option '--backup-dir' may be given once");
          run.backupDir = value;
        } else if (code == kExclude) {
          run.excludes.push_back(value);
        } else {
          run.excludeFiles.push_back(value);
        }
        break;
      }
      default:
        break;
    }
    options.push_back(code);
  }
  // What follows "--" is operands, whatever it looks like.
  for (int i = optind; i < argc; ++i) operands.push_back(words[i]);

  if (helpAsked || versionAsked) {
    result.error.clear();
    run.command = helpAsked ? Command::Help : Command::Version;
    return result;
  }
  if (!result.error.empty()) return result;
  if (operands.empty()) {
    fail("no command given");
    return result;
  }

  const std::string name = operands.front();
  operands.erase(operands.begin());
  bool known = false;
  std::vector<std::string> commandNames;
  for (const CommandName& entry : kCommands) {
    commandNames.emplace_back(entry.name);
    if (name == entry.name) {
      run.command = entry.command;
      known = true;
    }
  }
  if (!known) {
    fail("unknown command '" + name + "'" + DidYouMean(Nearest(name, commandNames)));
    return result;
  }

  for (const int option : options) {
    if (!OptionApplies(option, run.command)) {
      fail("option '" + NameOf(option) + "' does not apply to '" + name + "'");
      return result;
    }
    switch (option) {
      case 'b':
        run.makeBackups = true;
        break;
      case 'r':
        run.includeSubfolders = true;
        break;
      case kRestore:
        run.restore = true;
        break;
      case kDelete:
        run.remove = true;
        break;
      case 'n':
        run.dryRun = true;
        break;
      case kJson:
        run.json = true;
        break;
      case kSkipProtected:
        run.skipProtected = true;
        break;
      case kSkipPlain:
        run.skipPlain = true;
        break;
      case kSkipLinks:
        run.skipLinks = true;
        break;
      case kCopyUnsafeLinks:
        run.copyUnsafeLinks = true;
        break;
      case 'q':
        run.quiet = true;
        break;
      case 'v':
        run.verbose = true;
        break;
      default:
        break;
    }
  }
  if (run.quiet && run.verbose) {
    fail("options '--quiet' and '--verbose' do not go together");
    return result;
  }
  if (run.output && run.makeBackups) {
    fail("options '--output' and '--backup' do not go together: the folder is left as it is");
    return result;
  }
  if (run.copyUnsafeLinks && !run.output) {
    fail("option '--copy-unsafe-links' needs '--output': in place a link is never followed");
    return result;
  }
  if (run.copyUnsafeLinks && run.skipLinks) {
    fail("options '--copy-unsafe-links' and '--skip-links' do not go together");
    return result;
  }
  if (run.output && run.backupDir) {
    fail("options '--output' and '--backup-dir' do not go together: the folder is left as it "
         "is");
    return result;
  }
  // Backups into a backup folder are backups.
  if (run.backupDir && run.command != Command::Backups) run.makeBackups = true;

  if (IsFolderCommand(run.command)) {
    if (operands.size() != 1) {
      fail("'" + name + "' takes one FOLDER");
      return result;
    }
    run.folder = operands[0];
  } else {
    if (operands.size() != 2) {
      fail("'" + name + "' takes SOURCE and TARGET");
      return result;
    }
    run.source = operands[0];
    run.target = operands[1];
  }
  return result;
}

const char* CommandText(Command command) {
  for (const CommandName& entry : kCommands) {
    if (entry.command == command) return entry.name;
  }
  return command == Command::Version ? "--version" : "--help";
}

}  // namespace mirvane::cli
