#pragma once
// Processes of other users, and processes with a mount table or a PID namespace of their own,
// for tests of what a job meets of other jobs (POSIX; the tests run as root to use them).
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace mirvane::test {

// The ids a process runs with.
struct Who {
  uid_t user = 0;       // its real user
  uid_t effective = 0;  // its effective and saved user (a set-user-ID program's owner)
  gid_t group = 0;
  gid_t effectiveGroup = 0;   // likewise (a set-group-ID program's group)
  std::vector<gid_t> groups;  // supplementary
};
inline Who User(uid_t user, gid_t group, std::vector<gid_t> groups = {}) {
  return {user, user, group, group, std::move(groups)};
}
inline const Who kRoot{};

// Gives this process those ids (from root); whether it could.
[[nodiscard]] inline bool Become(const Who& who) {
  return setgroups(who.groups.size(), who.groups.data()) == 0 &&
         setresgid(who.group, who.effectiveGroup, who.effectiveGroup) == 0 &&
         setresuid(who.user, who.effective, who.effective) == 0;
}

// The exit status that InChild gives when the namespaces asked for may not be had here.
inline constexpr int kNoNamespaces = 77;

// Runs body in a forked child and returns its exit status (-1 when it did not exit). With
// mountTable the child has a mount table of its own (private: nothing mounted there shows
// outside); with proc it runs as PID 1 of a PID namespace of its own, with /proc mounted there
// with those options (and a mount table of its own). kNoNamespaces when those may not be had.
inline int InChild(const std::function<int()>& body, bool mountTable = false,
                   const char* proc = nullptr) {
  const pid_t child = fork();
  if (child == 0) {
    if (mountTable || proc) {
      if (unshare(CLONE_NEWNS | (proc ? CLONE_NEWPID : 0)) != 0 ||
          mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        _exit(kNoNamespaces);
      }
    }
    if (!proc) _exit(body());
    const pid_t first = fork();  // the namespace's PID 1
    if (first == 0) {
      if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, proc) != 0) {
        _exit(kNoNamespaces);
      }
      _exit(body());
    }
    int status = 0;
    if (first < 0 || waitpid(first, &status, 0) != first || !WIFEXITED(status)) _exit(99);
    _exit(WEXITSTATUS(status));
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace mirvane::test
