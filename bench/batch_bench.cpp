// Times the folder jobs headless over a generated site and compares each, in the same run,
// with what a user would run instead on the same tree: an in-place rewrite of every page by
// "find ... -exec sed -i ... {} +" (a temporary file and a rename for each page, as the jobs
// do) and a plain copy of the tree ("cp -r").
//   batch_bench [folder-for-the-trees] [pages] [folders]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "batch/Jobs.h"
#include "batch/Report.h"
#include "batch/Walk.h"
#include "files/FolderFiles.h"

extern char** environ;

namespace {

using mirvane::ReportSink;
using mirvane::ResultRow;
using mirvane::Text;

// Counts what a job hands over, as a result window would receive it.
class CountingSink : public ReportSink {
 public:
  void CurrentFolder(const Text&) override {}
  void ProgressStep() override {}
  void AddResultItem(const ResultRow& row) override {
    ++rows;
    if (row.status != "完成") ++failed;
  }
  void EndOperation() override {}
  long rows = 0;
  long failed = 0;
};

// A page of about 4 KiB: markup, text in code page 936 and a script.
Text MakePage(int number) {
  Text page =
      "<html>\r\n<head><title>page " + std::to_string(number) + "</title></head>\r\n<body>\r\n";
  int line = 0;
  while (page.size() < 4096 - 64) {
    page += "<p class=\"l" + std::to_string(line++) +
            "\">\xd6\xd0\xce\xc4 text & <b>bold</b> \"quoted\" 100% sure</p>\r\n";
  }
  page += "</body>\r\n</html>\r\n";
  page.resize(4096, ' ');
  return page;
}

void MakeSite(const Text& root, int pages, int folders) {
  for (int f = 0; f < folders; ++f) {
    const Text folder = root + "/f" + std::to_string(f);
    std::filesystem::create_directories(folder);
    for (int p = f; p < pages; p += folders) {
      std::ofstream(folder + "/page" + std::to_string(p) + ".htm", std::ios::binary) << MakePage(p);
    }
  }
}

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void RunProgram(const char* const* argv) {
  pid_t child;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    std::perror(argv[0]);
    std::exit(1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(1);
  }
}

void CopyTree(const Text& from, const Text& to) {
  const char* argv[] = {"cp", "-r", from.c_str(), to.c_str(), nullptr};
  RunProgram(argv);
}

// Rewrites every page of the tree in place with sed: each line gains a leading space, so
// every page is read, written to a temporary file and renamed over the page.
void SedTree(const Text& root) {
  const char* argv[] = {"find", root.c_str(), "-type", "f",      "-name", "*.htm", "-exec",
                        "sed",  "-i",         "-e",    "s/^/ /", "{}",    "+",     nullptr};
  RunProgram(argv);
}

// A process of its own that keeps count POSIX locks on a file of its own (any user can), which
// /proc/locks then lists; killed when the object goes.
class ManyLocks {
 public:
  ManyLocks(const Text& file, int count) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      const int fd = open(file.c_str(), O_RDWR | O_CREAT, 0600);
      for (int i = 0; fd >= 0 && i < count; ++i) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 2 * i;  // apart, so that none merges with the next
        lock.l_len = 1;
        fcntl(fd, F_SETLK, &lock);
      }
      char ok = 1;
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char ok = 0;
    if (read(ready[0], &ok, 1) != 1) std::fprintf(stderr, "the locks were not taken\n");
    close(ready[0]);
  }
  ~ManyLocks() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  const Text base = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
  const int pages = argc > 2 ? std::atoi(argv[2]) : 20000;
  const int folders = argc > 3 ? std::atoi(argv[3]) : 200;
  const Text root = base + "/mirvane-bench-" + std::to_string(getpid());
  const Text plain = root + "/plain", backed = root + "/backed", copy = root + "/copy",
             edited = root + "/sed", apart = root + "/apart", backups = root + "/backups";
  MakeSite(plain, pages, folders);
  MakeSite(backed, pages, folders);
  MakeSite(apart, pages, folders);
  MakeSite(edited, pages, folders);
  sync();

  const double copySeconds = Seconds([&] { CopyTree(plain, copy); });
  // For scale only: the same copy with its writing-out, which an atomic replace starts at once.
  const double syncSeconds = Seconds([&] { sync(); });
  const double sedSeconds = Seconds([&] { SedTree(edited); });
  std::printf("%-36s %8.3f s %9.0f files/s %6.2fx sed\n", "cp -r", copySeconds, pages / copySeconds,
              copySeconds / sedSeconds);
  std::printf("%-36s %8.3f s %9.0f files/s %6.2fx sed\n", "(cp -r, then sync)",
              copySeconds + syncSeconds, pages / (copySeconds + syncSeconds),
              (copySeconds + syncSeconds) / sedSeconds);
  std::printf("%-36s %8.3f s %9.0f files/s\n", "find -exec sed -i {} +", sedSeconds,
              pages / sedSeconds);

  const auto run = [&](const char* name, const std::function<void(CountingSink&)>& job) {
    sync();  // no job pays for the writing-out of what came before it
    CountingSink sink;
    const double seconds = Seconds([&] { job(sink); });
    std::printf("%-36s %8.3f s %9.0f files/s %6.2fx sed %6.2fx copy  (%ld rows, %ld failed)\n",
                name, seconds, sink.rows / seconds, seconds / sedSeconds, seconds / copySeconds,
                sink.rows, sink.failed);
  };
  {
    sync();
    mirvane::FileCount = 0;
    const double seconds = Seconds([&] { mirvane::CountHtmlFiles(plain, true); });
    std::printf("%-36s %8.3f s %9.0f files/s %6.2fx sed %6.2fx copy  (%d counted)\n", "count pass",
                seconds, mirvane::FileCount / seconds, seconds / sedSeconds, seconds / copySeconds,
                mirvane::FileCount);
  }
  // The dry run reads and transforms every page as the job does, and looks at each backup's
  // place, without writing.
  run("dry run of encode, backups", [&](CountingSink& sink) {
    mirvane::PlanFolderJob({plain, true, true, nullptr}, true,
                           [&](const mirvane::PlannedPage& page) { sink.AddResultItem(page.row); });
  });
  run("encode, no backups", [&](CountingSink& sink) {
    mirvane::RunEncodeJob({plain, false, true, nullptr}, sink);
  });
  run("encode, backups", [&](CountingSink& sink) {
    mirvane::RunEncodeJob({backed, true, true, nullptr}, sink);
  });
  // Backups already there, which the jobs read to keep the pages from before: the pages are
  // protected twice, then decoded once.
  run("encode again, backups kept", [&](CountingSink& sink) {
    mirvane::RunEncodeJob({backed, true, true, nullptr}, sink);
  });
  run("decode, backups kept", [&](CountingSink& sink) {
    mirvane::RunDecodeJob({backed, true, true, nullptr}, sink);
  });
  run("decode, no backups", [&](CountingSink& sink) {
    mirvane::RunDecodeJob({backed, false, true, nullptr}, sink);
  });
  run("restore and delete backups", [&](CountingSink& sink) {
    mirvane::RunBackupJob({backed, true, true, true, nullptr}, sink);
  });

  run("encode, backups in a backup folder", [&](CountingSink& sink) {
    // Into a folder of their own, as mirvane-cli --backup-dir writes them.
    mirvane::FolderLock::State state;
    std::error_code error;
    std::filesystem::create_directories(backups);
    mirvane::FolderJobOptions options{apart, true, true, nullptr};
    options.pipeline.backupFolder = mirvane::FolderLock::Take(backups, state, error);
    mirvane::RunEncodeJob(options, sink);
  });
  {
    // Another process's locks elsewhere on the system leave the jobs' holds at their pace.
    ManyLocks locks(root + "/locked", 20000);
    run("encode held, 20,000 others' locks", [&](CountingSink& sink) {
      // Under the job's hold, as the command line and the windows run it.
      mirvane::FolderLock::State state;
      std::error_code error;
      const auto lock = mirvane::FolderLock::Take(edited, state, error);
      mirvane::RunEncodeJob({edited, false, true, lock}, sink);
    });
  }

  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return 0;
}
