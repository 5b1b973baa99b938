#include "cli/CliArgs.h"

#include <array>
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

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Which commands an option belongs to.
bool OptionApplies(const std::string& option, Command command) {
  const bool rewrite = command == Command::EncodeFolder || command == Command::DecodeFolder;
  if (option == "--backup") return rewrite;
  if (option == "--restore" || option == "--delete") return command == Command::Backups;
  if (option == "--recursive" || option == "--dry-run" || option == "--json") {
    return IsFolderCommand(command);
  }
  if (option == "--output" || option == "--exclude" || option == "--exclude-from") return rewrite;
  if (option == "--skip-protected") return command == Command::EncodeFolder;
  if (option == "--skip-plain") return command == Command::DecodeFolder;
  return true;  // --codepage
}

// The options that take a value, as "--name VALUE" or "--name=VALUE"; nothing for others.
const char* ValuedOption(const std::string& argument) {
  for (const char* name : {"--output", "--exclude-from", "--exclude"}) {
    const std::string flag(name);
    if (argument == flag || argument.rfind(flag + "=", 0) == 0) return name;
  }
  return nullptr;
}

}  // namespace

bool IsFolderCommand(Command command) {
  return command == Command::EncodeFolder || command == Command::DecodeFolder ||
         command == Command::Backups;
}

std::optional<CodePage> ParseCodePage(const std::string& name) {
  const std::string lower = Lower(name);
  if (lower == "936") return CodePage::Cp936;
  if (lower == "utf-8" || lower == "utf8") return CodePage::Utf8;
  return std::nullopt;
}

ParseResult ParseArguments(const std::vector<std::string>& arguments) {
  ParseResult result;
  Invocation& run = result.invocation;
  std::vector<std::string> options;
  std::vector<std::string> operands;
  bool helpAsked = false;
  bool versionAsked = false;
  auto fail = [&](std::string message) {
    if (result.error.empty()) result.error = std::move(message);
  };

  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
      operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      helpAsked = true;
    } else if (argument == "--version") {
      versionAsked = true;
    } else if (argument == "--codepage" || argument.rfind("--codepage=", 0) == 0) {
      std::string value;
      if (argument == "--codepage") {
        if (i + 1 >= arguments.size()) {
          fail("option '--codepage' needs a value: 936 or utf-8");
          continue;
        }
        value = arguments[++i];
      } else {
        value = argument.substr(std::string("--codepage=").size());
      }
      run.codePage = ParseCodePage(value);
      if (!run.codePage) fail("unknown code page '" + value + "': use 936 or utf-8");
      options.push_back("--codepage");
    } else if (const char* name = ValuedOption(argument)) {
      // --output DIR, --exclude GLOB, --exclude-from FILE, or the same with "=".
      const std::string flag(name);
      std::string value;
      if (argument == flag) {
        if (i + 1 >= arguments.size()) {
          fail("option '" + flag + "' needs a value");
          continue;
        }
        value = arguments[++i];
      } else {
        value = argument.substr(flag.size() + 1);
      }
      if (value.empty()) {
        fail("option '" + flag + "' needs a value");
        continue;
      }
      if (flag == "--output") {
        if (run.output) fail("option '--output' may be given once");
        run.output = value;
      } else if (flag == "--exclude") {
        run.excludes.push_back(value);
      } else {
        run.excludeFiles.push_back(value);
      }
      options.push_back(flag);
    } else if (argument == "--backup" || argument == "--recursive" || argument == "--restore" ||
               argument == "--delete" || argument == "--dry-run" || argument == "--json" ||
               argument == "--skip-protected" || argument == "--skip-plain") {
      options.push_back(argument);
    } else {
      fail("unknown option '" + argument + "'");
    }
  }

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
  for (const CommandName& entry : kCommands) {
    if (name == entry.name) {
      run.command = entry.command;
      known = true;
    }
  }
  if (!known) {
    fail("unknown command '" + name + "'");
    return result;
  }

  for (const std::string& option : options) {
    if (!OptionApplies(option, run.command)) {
      fail("option '" + option + "' does not apply to '" + name + "'");
      return result;
    }
    if (option == "--backup") run.makeBackups = true;
    if (option == "--recursive") run.includeSubfolders = true;
    if (option == "--restore") run.restore = true;
    if (option == "--delete") run.remove = true;
    if (option == "--dry-run") run.dryRun = true;
    if (option == "--json") run.json = true;
    if (option == "--skip-protected") run.skipProtected = true;
    if (option == "--skip-plain") run.skipPlain = true;
  }
  if (run.output && run.makeBackups) {
    fail("options '--output' and '--backup' do not go together: the folder is left as it is");
    return result;
  }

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
