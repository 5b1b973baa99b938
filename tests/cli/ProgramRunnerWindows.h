#pragma once
// Runs the built mirvane-cli.exe as a console would (CreateProcessW), with standard output and
// standard error in files, and collects what it wrote. The program inherits this process's
// environment and so its code page.
#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "cli/CliFormat.h"
#include "cli/Console.h"
#include "codec/CodePage.h"
#include "tests/support/Files.h"

namespace mirvane::test {

struct ProgramResult {
  int status = -1;  // the exit code; -1 when the program could not be run
  std::string out;
  std::string err;
};

// The program's path as Windows names it. The build gives a POSIX path when the tests run
// under Wine, whose drive Z: is the POSIX root.
inline std::wstring ProgramPath() {
  Text path = MIRVANE_CLI_PATH;
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  const WideText wide = ToWide(NativePath(path), CodePage::Utf8);
  return std::wstring(wide.begin(), wide.end());
}

// One argument of a command line as CommandLineToArgvW reads it back.
inline std::wstring QuotedArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');  // before the closing quote
  return quoted + L"\"";
}

inline HANDLE InheritableFile(const std::wstring& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE file = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open a standard handle");
  return file;
}

// Runs the program with wide arguments in the folder cwd; standard input is NUL. A console
// for standard error (the progress bar) is a POSIX test only.
inline ProgramResult RunProgramWide(const std::vector<std::wstring>& arguments,
                                    const std::string& cwd = ".") {
  const TempFolder scratch;
  const std::wstring outPath = FsPath(scratch / "out").native();
  const std::wstring errPath = FsPath(scratch / "err").native();
  const HANDLE in = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE out = InheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE err = InheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);

  std::wstring commandLine = QuotedArgument(ProgramPath());
  for (const std::wstring& argument : arguments) commandLine += L" " + QuotedArgument(argument);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const std::wstring folder = FsPath(cwd).native();
  const bool started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, folder.c_str(), &startup, &process) != 0;
  ::CloseHandle(in);
  ::CloseHandle(out);
  ::CloseHandle(err);
  ProgramResult result;
  if (!started) return result;
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (::GetExitCodeProcess(process.hProcess, &code)) result.status = static_cast<int>(code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  result.out = ReadBytes(scratch / "out");
  result.err = ReadBytes(scratch / "err");
  return result;
}

// The same with arguments in the active code page.
inline ProgramResult RunProgram(const std::vector<std::string>& arguments,
                                const std::string& cwd = ".") {
  std::vector<std::wstring> wide;
  for (const std::string& argument : arguments) {
    const WideText units = ToWide(argument);
    wide.emplace_back(units.begin(), units.end());
  }
  return RunProgramWide(wide, cwd);
}

// The program's own UTF-8 texts (messages, statuses) as it writes them: in the code page of
// the console, or of the system where there is none.
inline std::string Shown(const std::string& utf8) {
  return cli::ConsoleText(utf8, cli::ConsoleCodePage());
}

}  // namespace mirvane::test
