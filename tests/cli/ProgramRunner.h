#pragma once
// Runs the built mirvane-cli as a shell would, and collects what it wrote.
#ifdef _WIN32
#include "tests/cli/ProgramRunnerWindows.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace mirvane::test {

struct ProgramResult {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

// The program's environment: this process's, with the locale set to C.UTF-8 so that code page,
// console and date formats are known.
inline std::vector<std::string> ProgramEnvironment() {
  std::vector<std::string> variables;
  for (char** v = environ; *v != nullptr; ++v) {
    const std::string variable = *v;
    if (variable.rfind("LC_", 0) == 0 || variable.rfind("LANG", 0) == 0) continue;
    variables.push_back(variable);
  }
  variables.push_back("LC_ALL=C.UTF-8");
  return variables;
}

// Runs the program with the arguments in the folder cwd; standard input is /dev/null.
// With stderrTerminal, standard error is the slave side of a new pseudo-terminal.
inline ProgramResult RunProgram(const std::vector<std::string>& arguments,
                                const std::string& cwd = ".", bool stderrTerminal = false) {
  const std::filesystem::path scratch = std::filesystem::temp_directory_path();
  std::string outPath = (scratch / "mirvane-cli-out-XXXXXX").string();
  std::string errPath = (scratch / "mirvane-cli-err-XXXXXX").string();
  const int outFd = mkstemp(outPath.data());
  const int errFd = mkstemp(errPath.data());
  if (outFd < 0 || errFd < 0) throw std::runtime_error("mkstemp");
  close(outFd);
  close(errFd);

  int master = -1;
  std::string slave;
  if (stderrTerminal) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
      throw std::runtime_error("pty");
    slave = ptsname(master);
  }

  std::vector<std::string> argv = {MIRVANE_CLI_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> argp;
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  std::vector<std::string> env = ProgramEnvironment();
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, 2, stderrTerminal ? slave.c_str() : errPath.c_str(),
                                   O_RDWR | O_NOCTTY, 0);
  if (master >= 0) posix_spawn_file_actions_addclose(&actions, master);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("posix_spawn");

  ProgramResult result;
  if (master >= 0) {
    // Drain the terminal while the program runs; reading fails once no one holds the slave.
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      result.err.append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);

  auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  result.out = slurp(outPath);
  if (master < 0) result.err = slurp(errPath);
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return result;
}

// The program's own UTF-8 texts (messages, statuses) as it writes them: in the locale's
// UTF-8 here.
inline std::string Shown(const std::string& utf8) { return utf8; }

}  // namespace mirvane::test
#endif
