#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

#include "batch/JobStart.h"
#include "batch/Jobs.h"
#include "batch/Paths.h"
#include "batch/Reasons.h"
#include "batch/Walk.h"
#include "tests/support/Files.h"
#include "tests/support/RecordingSink.h"

namespace mirvane {
namespace {

using test::TempTree;

std::vector<Text> Walk(const Text& folder, bool includeSubfolders,
                       const std::function<void(const Text&)>& extra = nullptr) {
  std::vector<Text> seen;
  WalkFolder(
      folder, includeSubfolders, [](const Text& path) { return IsHtmlFile(path); },
      [&](const WalkFile& file) {
        seen.push_back(file.path);
        if (extra) extra(file.path);
      });
  return seen;
}

std::set<Text> AsSet(const std::vector<Text>& paths) { return {paths.begin(), paths.end()}; }

std::int32_t Count(void (*pass)(const Text&, bool, int), const Text& folder,
                   bool includeSubfolders) {
  FileCount = 0;
  pass(folder, includeSubfolders, -1);
  return FileCount;
}

// A tree with every kind of entry the walk must tell apart.
class WalkTree : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.Write("a.htm", "a");
    tree.Write("B.HTML", "b");
    tree.Write(".hidden.htm", "h");
    tree.Write("style.css", "c");
    tree.Write("a.htm.Bak", "old a");
    tree.Write("notes.bak", "n");
    tree.Write("sub/c.Htm", "c");
    tree.Write("sub/deep/d.htm", "d");
    tree.Write("sub/deep/d.htm.BAK", "old d");
    tree.Write(".hid/e.htm", "e");
    tree.Write("site.htm/f.htm", "f");  // a folder whose name passes the file test
  }
  TempTree tree;
};

TEST_F(WalkTree, VisitsEveryMatchingFileOnceWithOrWithoutSubfolders) {
  const Text r = tree.root();
  EXPECT_EQ(
      AsSet(Walk(r, true)),
      (std::set<Text>{tree / "a.htm", tree / "B.HTML", tree / ".hidden.htm", tree / "sub/c.Htm",
                      tree / "sub/deep/d.htm", tree / ".hid/e.htm", tree / "site.htm/f.htm"}));
  EXPECT_EQ(Walk(r, true).size(), 7u);
  EXPECT_EQ(AsSet(Walk(r, false)),
            (std::set<Text>{tree / "a.htm", tree / "B.HTML", tree / ".hidden.htm"}));
  // The folder as typed, without its separator at the end, gives the same paths.
  EXPECT_EQ(AsSet(Walk(r.substr(0, r.size() - 1), true)), AsSet(Walk(r, true)));
}

TEST_F(WalkTree, CountingPassesAddToFileCount) {
  EXPECT_EQ(Count(CountHtmlFiles, tree.root(), true), 7);
  EXPECT_EQ(Count(CountHtmlFiles, tree.root(), false), 3);
  // Only the pages' own backups count: notes.bak is none.
  EXPECT_EQ(Count(CountBackupFiles, tree.root(), true), 2);
  EXPECT_EQ(Count(CountBackupFiles, tree.root(), false), 1);
  FileCount = 5;
  CountBackupFiles(tree.root(), false);
  EXPECT_EQ(FileCount, 6);  // added, not reset
}

TEST_F(WalkTree, HandsEntriesOverInByteOrderDepthFirst) {
  EXPECT_EQ(
      Walk(tree.root(), true),
      (std::vector<Text>{tree / ".hid/e.htm", tree / ".hidden.htm", tree / "B.HTML", tree / "a.htm",
                         tree / "site.htm/f.htm", tree / "sub/c.Htm", tree / "sub/deep/d.htm"}));
}

TEST_F(WalkTree, FinishesEachSubtreeBeforeGoingOn) {
  const std::vector<Text> seen = Walk(tree.root(), true);
  // The files of every subtree come one after another.
  for (const Text folder : {"sub/", "sub/deep/", ".hid/", "site.htm/"}) {
    const Text prefix = tree / folder;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (seen[i].starts_with(prefix)) at.push_back(i);
    }
    ASSERT_FALSE(at.empty()) << folder;
    EXPECT_EQ(at.back() - at.front() + 1, at.size()) << folder;
  }
}

// The services' own errors have small numbers that are errno values too (kNotRegularFile
// is 2, ENOENT): their reasons follow the category, not the number alone.
TEST(Reasons, FollowTheErrorsCategoryAndValue) {
  const std::vector<std::pair<std::error_code, FailureReason>> cases = {
      {{}, FailureReason::kNone},
      {FileErrc::kIsSymbolicLink, FailureReason::kSymbolicLink},
      {FileErrc::kNotRegularFile, FailureReason::kNotRegularFile},
      {FileErrc::kFolderMoved, FailureReason::kFolderMoved},
      {FileErrc::kNameNotInCodePage, FailureReason::kUnrepresentable},
      {FileErrc::kFolderBusy, FailureReason::kFolderBusy},
      {FileErrc::kOtherTree, FailureReason::kOtherTree},
      {SystemError(EPERM), FailureReason::kNoPermission},
      {SystemError(ENOENT), FailureReason::kNotFound},
      {SystemError(EIO), FailureReason::kInputOutput},
      {SystemError(ENOSPC), FailureReason::kNoSpace},
      {SystemError(ELOOP), FailureReason::kSymbolicLink},
      {SystemError(EPROTO), FailureReason::kOther},
      {std::make_error_code(std::io_errc::stream), FailureReason::kOther},
  };
  for (const auto& [error, reason] : cases) {
    EXPECT_EQ(ReasonOfFileError(error), reason) << error.category().name() << " " << error.value();
  }
}

TEST(Walk, FoldersThatCannotBeListedContributeNothing) {
  TempTree tree;
  tree.Write("file.txt", "x");
  tree.MakeFolder("empty");
  for (const Text& folder :
       {tree / "missing", tree / "file.txt/sub", tree / "file.txt", tree / "empty"}) {
    EXPECT_TRUE(Walk(folder, true).empty()) << folder;
    EXPECT_EQ(Count(CountHtmlFiles, folder, true), 0) << folder;
  }
}

TEST(Walk, NeverFollowsALinkAndHandsOverTheLinksThatPassTheTest) {
  TempTree tree;
  TempTree outside;
  outside.Write("far.htm", "far");
  tree.Write("sub/page.htm", "p");
  using test::MakeSymbolicLink;
  ASSERT_TRUE(MakeSymbolicLink("..", tree / "sub/loop", true));       // a cycle
  ASSERT_TRUE(MakeSymbolicLink("..", tree / "sub/loop.htm", true));   // a cycle named like a page
  ASSERT_TRUE(MakeSymbolicLink(outside.root(), tree / "out", true));  // out of the tree
  // Links to a file and to nothing, which Wine cannot show as links: there they may be left out.
  const bool fileLink = MakeSymbolicLink(outside / "far.htm", tree / "link.htm");
  const bool dangling = MakeSymbolicLink("nowhere", tree / "dangling.htm");
#ifndef _WIN32
  ASSERT_TRUE(fileLink && dangling);
#endif
  std::map<Text, EntryKind> seen;
  WalkFolder(
      tree.root(), true, [](const Text& path) { return IsHtmlFile(path); },
      [&](const WalkFile& file) { seen[file.path] = file.kind; });
  std::map<Text, EntryKind> expected = {{tree / "sub/loop.htm", EntryKind::kLink},
                                        {tree / "sub/page.htm", EntryKind::kFile}};
  if (fileLink) expected[tree / "link.htm"] = EntryKind::kLink;
  if (dangling) expected[tree / "dangling.htm"] = EntryKind::kLink;
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(Count(CountHtmlFiles, tree.root(), true), static_cast<std::int32_t>(expected.size()));
}

TEST(Walk, AnErrorOfTheActionEndsTheWholeWalk) {
  TempTree tree;
  for (const Text name : {"a.htm", "b.htm", "sub/c.htm", "sub/d.htm"}) tree.Write(name, "x");
  int calls = 0;
  EXPECT_THROW(Walk(tree.root(), true,
                    [&](const Text&) {
                      if (++calls == 2) throw std::runtime_error("stop");
                    }),
               std::runtime_error);
  EXPECT_EQ(calls, 2);
}

TEST(Walk, GoesOnWhenFilesAndFoldersVanishOrAppear) {
  TempTree tree;
  for (const Text name : {"a.htm", "b.htm", "c.htm", "s1/x.htm", "s2/y.htm", "s3/z.htm"}) {
    tree.Write(name, "x");
  }
  // The first file seen removes every other file and folder and adds new ones.
  bool first = true;
  std::vector<Text> seen = Walk(tree.root(), true, [&](const Text& path) {
    if (!first) return;
    first = false;
    for (const auto& entry : std::filesystem::directory_iterator(test::FsPath(tree.root()))) {
      if (entry.path() != test::FsPath(path)) std::filesystem::remove_all(entry.path());
    }
    tree.Write("new.htm", "n");
    tree.Write("s4/new.htm", "n");
  });
  // Nothing is seen twice and nothing outside the tree is seen.
  EXPECT_EQ(AsSet(seen).size(), seen.size());
  for (const Text& path : seen) EXPECT_TRUE(path.starts_with(tree.root())) << path;
  EXPECT_GE(seen.size(), 1u);
}

TEST(Walk, OddNamesKeepTheirBytes) {
  TempTree tree;
  std::vector<Text> names = {"with space.htm", ".htm", " lead.htm", Text(251, 'n') + ".htm"};
  for (const Text& stem : test::ByteNameStems()) names.push_back(stem + ".htm");
  for (const Text& name : names) tree.Write(name, "x");
  std::set<Text> expected;
  for (const Text& name : names) expected.insert(tree / name);
  EXPECT_EQ(AsSet(Walk(tree.root(), false)), expected);
}

#ifndef _WIN32
// A tree 1,500 folders deep, walked with far fewer file handles than levels.
TEST(Walk, DeepTreeNeedsNoHandlePerLevel) {
  TempTree tree;
  Text folder = tree.root();
  for (int level = 0; level < 1500; ++level) {
    folder += "d/";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << level;
  }
  tree.Write(folder.substr(tree.root().size()) + "bottom.htm", "x");
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  const auto seen = Walk(tree.root(), true);
  const std::int32_t counted = Count(CountHtmlFiles, tree.root(), true);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(seen, std::vector<Text>{folder + "bottom.htm"});
  EXPECT_EQ(counted, 1);
  // Cleared from the bottom up, without a handle per level.
  std::remove((folder + "bottom.htm").c_str());
  while (folder.size() > tree.root().size()) {
    rmdir(folder.c_str());
    folder.resize(folder.size() - 2);
  }
}
#endif

#ifndef _WIN32
Text Repeat(const Text& text, int times) {
  Text repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// Deeper than the folders that the walk keeps open, a folder of the branch is moved out of
// the tree while the walk is below it: it and the folders of the branch below it get failed
// rows, nothing of them is handed over from where they went, and the folders above it are
// walked to their end.
TEST(Walk, AFolderMovedAwayDeepDownGetsARowAndNothingOutsideIsHandedOver) {
  TempTree tree;
  TempTree outside;
  constexpr int kDepth = 40;
  for (int level = 0; level < kDepth; ++level) tree.Write(Repeat("d/", level) + "z.htm", "z");
  const Text deepest = tree / (Repeat("d/", kDepth) + "a.htm");
  tree.Write(Repeat("d/", kDepth) + "a.htm", "a");
  const Text moved = tree / Repeat("d/", 35);
  SetWalkHookForTests([&](const Text& path) {
    if (path == deepest) {
      ASSERT_EQ(std::rename(moved.c_str(), (outside / "d").c_str()), 0);
    }
  });
  std::vector<Text> seen;
  std::vector<std::pair<Text, std::error_code>> failures;
  WalkFolder(
      tree.root(), true, [](const Text& path) { return IsHtmlFile(path); },
      [&](const WalkFile& file) { seen.push_back(file.path); },
      [&](const WalkFailure& failure) { failures.emplace_back(failure.path, failure.error); });
  SetWalkHookForTests(nullptr);
  std::vector<Text> expectedSeen = {deepest};
  for (int level = 34; level >= 0; --level)
    expectedSeen.push_back(tree / (Repeat("d/", level) + "z.htm"));
  EXPECT_EQ(seen, expectedSeen);
  std::vector<std::pair<Text, std::error_code>> expectedFailures;
  for (int level = 39; level >= 35; --level) {
    Text folder = tree / Repeat("d/", level);
    folder.pop_back();
    expectedFailures.emplace_back(folder, FileErrc::kFolderMoved);
  }
  EXPECT_EQ(failures, expectedFailures);
}

// Runs body in a forked child, so that the limits it sets stay there; its exit status.
// The heap that a test child takes so that a listing finds no memory left.
std::vector<char*>& TakenMemory() {
  static std::vector<char*> taken;
  return taken;
}

int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The child is a copy of the test program: nothing may unwind into it.
    try {
      _exit(body());
    } catch (...) {
      _exit(99);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A folder that cannot be listed for want of memory or of descriptors is no empty folder:
// the walk reports it, the counting passes count its row, and a job shows it and goes on.
TEST(Walk, AFolderThatCannotBeListedIsCountedAndReported) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime takes descriptors and address space of its own, which "
                  "the limits here would starve first";
#endif
  TempTree tree;
  tree.Write("index.htm", "x");
  TempTree large;
  for (int i = 0; i < 10000; ++i) large.Write(std::to_string(i) + Text(240, 'n') + ".htm", "");
  struct Case {
    const char* name;
    Text folder;
    std::function<void()> limit;
    FailureReason reason;
  };
  const std::vector<Case> cases = {
      {"no descriptor left", tree.root(),
       [] {
         // The lowest free descriptor becomes the limit: no further open succeeds.
         const int next = dup(0);
         close(next);
         const rlimit limit{static_cast<rlim_t>(next), static_cast<rlim_t>(next)};
         setrlimit(RLIMIT_NOFILE, &limit);
       },
       FailureReason::kTooManyOpenFiles},
      {"no memory for the listing", large.root(),
       [] {
         // The list of blocks taken is made before the limit, which it would not fit under.
         std::vector<char*>& taken = TakenMemory();
         taken.reserve(1u << 20);
         std::FILE* statm = std::fopen("/proc/self/statm", "r");
         unsigned long pages = 0;
         if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) _exit(100);
         std::fclose(statm);
         const rlim_t bytes = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1u << 20);
         const rlimit limit{bytes, bytes};
         setrlimit(RLIMIT_AS, &limit);
         // What the heap still has free is taken too, but for a little room for the rows:
         // far less than the listing needs, whatever ran before.
         try {
           while (taken.size() < taken.capacity()) taken.push_back(new char[1024]);
         } catch (const std::bad_alloc&) {
         }
         for (int i = 0; i < 1024 && !taken.empty(); ++i) {
           delete[] taken.back();
           taken.pop_back();
         }
       },
       FailureReason::kOutOfMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Text top = c.folder;
    top.pop_back();
    // A time of its own, which no other file of the test has.
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, top.c_str(), times, 0), 0);
    const std::optional<std::time_t> folderTime = 1000000000;
    const int status = InChild([&] {
      int wrong = 0;
      c.limit();
      FileCount = 0;
      CountHtmlFiles(c.folder, true);
      if (FileCount != 1) wrong |= 1;
      int failures = 0;
      WalkFolder(
          c.folder, true, [](const Text&) { return true; }, [](const WalkFile&) {},
          [&](const WalkFailure& failure) {
            ++failures;
            if (failure.path != top || ReasonOfFileError(failure.error) != c.reason) wrong |= 2;
            // The folder's own time.
            if (failure.modified != folderTime) wrong |= 16;
          });
      if (failures != 1) wrong |= 4;
      test::RecordingSink sink;
      RunEncodeJob({c.folder, false, true, nullptr, {}}, sink);
      // The checks below have the memory back.
      for (char* block : TakenMemory()) delete[] block;
      TakenMemory().clear();
      const auto events = sink.events();
      const auto rows = sink.rows();
      if (rows.size() != 1 || rows[0].path != top || rows[0].status != StatusText(false) ||
          rows[0].remark != TextOf(c.reason).remark || rows[0].modified != folderTime ||
          events.back().kind != test::Event::End) {
        wrong |= 8;
      }
      return wrong;
    });
    EXPECT_EQ(status, 0) << "1: count, 2: reason, 4: rows of the walk, 8: the job's rows, 16: "
                            "the walk's time";
  }
}

// A walk does not enter a folder that a job holds, whatever name leads to it; a job that
// ends on an error outside a file's work says so in a failed row, before its end notice.
TEST(Walk, AFolderHeldByAJobIsReportedAndNotEntered) {
  TempTree tree;
  tree.Write("a.htm", "a");
  tree.Write("held/b.htm", "b");
  int held = open((tree / "held").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  std::vector<Text> seen;
  std::vector<std::pair<Text, std::error_code>> failures;
  FolderLock::State state;
  std::error_code error;
  const auto job = FolderLock::Take(tree.root(), state, error);  // a job's walk holds
  ASSERT_TRUE(job);
  WalkFolder(
      tree.root(), true, [](const Text& path) { return IsHtmlFile(path); },
      [&](const WalkFile& file) { seen.push_back(file.path); },
      [&](const WalkFailure& failure) { failures.emplace_back(failure.path, failure.error); },
      job->Descriptor());
  close(held);
  EXPECT_EQ(seen, std::vector<Text>{tree / "a.htm"});
  EXPECT_EQ(
      failures,
      (std::vector<std::pair<Text, std::error_code>>{{tree / "held", FileErrc::kFolderBusy}}));
}

// Two jobs never work in one folder, whatever path led the second one there: while a job's
// walk is in a folder (here a/site/sub), a second job that reaches it is refused at its start
// or gives that folder a failed row and goes on, and the page there is rewritten once.
TEST(Walk, TwoJobsNeverWorkInOneFolderWhateverPathLedThere) {
  struct Case {
    const char* name;
    // Makes the second path to a/site/sub (or its parent) while the first job is in it;
    // false when the system does not allow it here.
    std::function<bool(const TempTree&)> make;
    const char* second;  // the second job's folder
    const char* failed;  // the folder of its failed row; null when it is refused at start
  };
  const std::vector<Case> cases = {
      {"the folder moved during the run",
       [](const TempTree& t) { return std::rename((t / "a/site/sub").c_str(), (t / "x/sub").c_str()) == 0; },
       "x", "x/sub"},
      {"a bind mount",
       [](const TempTree& t) {
         return mkdir((t / "x/bind").c_str(), 0755) == 0 &&
                mount((t / "a/site").c_str(), (t / "x/bind").c_str(), nullptr, MS_BIND, nullptr) == 0;
       },
       "x", "x/bind"},
      {"a symbolic link in the named path",
       [](const TempTree& t) { return symlink((t / "a/site").c_str(), (t / "x/link").c_str()) == 0; },
       "x/link/sub", nullptr},
      {"the folder around it, named through a link",
       [](const TempTree& t) { return symlink((t / "a").c_str(), (t / "x/link").c_str()) == 0; },
       "x/link/site", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.Write("a/site/p.htm", "<p>p</p>");
    tree.Write("a/site/sub/q.htm", "<p>q</p>");
    tree.Write("x/r.htm", "<p>r</p>");
    bool made = false;
    StartedJob second;
    test::RecordingSink secondSink;
    bool armed = false;  // once the first job's count is done
    SetWalkHookForTests([&](const Text& path) {
      if (!armed || path != tree / "a/site/sub/q.htm") return;
      armed = false;
      made = c.make(tree);
      if (made) {
        second = StartFolderJob({FolderJobKind::kEncode, tree / c.second, true});
        if (second.check == StartCheck::kReady) {
          RunEncodeJob({tree / c.second, false, true, second.lock, {}}, secondSink);
        }
      }
    });
    const StartedJob first = StartFolderJob({FolderJobKind::kEncode, tree / "a", true});
    ASSERT_EQ(first.check, StartCheck::kReady);
    armed = true;
    test::RecordingSink firstSink;
    RunEncodeJob({tree / "a", false, true, first.lock, {}}, firstSink);
    SetWalkHookForTests(nullptr);
    umount((tree / "x/bind").c_str());
    if (!made) {
      std::printf("skipped here: %s\n", c.name);
      continue;
    }
    for (const ResultRow& row : firstSink.rows()) EXPECT_EQ(row.status, StatusText(true)) << row.path;
    EXPECT_EQ(firstSink.rows().size(), 2u);
    if (c.failed == nullptr) {
      EXPECT_EQ(second.check, StartCheck::kFolderBusy);
      continue;
    }
    ASSERT_EQ(second.check, StartCheck::kReady);
    const Text held = tree / c.failed;
    bool failedRow = false;
    for (const ResultRow& row : secondSink.rows()) {
      if (row.path == held) {
        failedRow = true;
        EXPECT_EQ(row.status, StatusText(false));
        EXPECT_EQ(row.remark, TextOf(ReasonOfFileError(FileErrc::kFolderBusy)).remark);
        EXPECT_TRUE(row.modified.has_value());
      } else {
        // Nothing of the held folder was done: only x/r.htm.
        EXPECT_EQ(row.path, tree / "x/r.htm");
        EXPECT_EQ(row.status, StatusText(true));
      }
    }
    EXPECT_TRUE(failedRow);
  }
}

// Deeper than the folders that a walk keeps open, a job's walk still holds every folder of
// its branch: a folder it left on the way down (and whose pages it has done, or has still to
// do on the way back) cannot be taken by a second job that reaches it by another name.
TEST(Walk, AJobHoldsEveryFolderOfItsBranchHoweverDeep) {
  TempTree tree;
  constexpr int kDepth = 40;
  for (int level = 0; level <= kDepth; ++level) tree.Write(Repeat("d/", level) + "a.htm", "a");
  const Text deepest = tree / (Repeat("d/", kDepth) + "a.htm");
  FolderLock::State state;
  std::error_code error;
  const auto job = FolderLock::Take(tree.root(), state, error);
  ASSERT_TRUE(job);
  std::vector<int> taken;  // the levels that a second hold could take
  bool reached = false;
  SetWalkHookForTests([&](const Text& path) {
    if (path != deepest) return;
    reached = true;
    for (int level = 1; level <= kDepth; ++level) {
      FileHandle folder;
      ASSERT_EQ(OpenFolder(tree / Repeat("d/", level), folder), std::error_code());
      FolderHold other;
      if (HoldFolder(folder, other) != FileErrc::kFolderBusy) taken.push_back(level);
    }
  });
  WalkFolder(
      tree.root(), true, [](const Text& path) { return IsHtmlFile(path); }, [](const WalkFile&) {},
      [](const WalkFailure&) {}, job->Descriptor());
  SetWalkHookForTests(nullptr);
  EXPECT_TRUE(reached);
  EXPECT_EQ(taken, std::vector<int>{});
}

// A job's walk lists its held top through the hold's own descriptor: closing a second one
// would drop the hold's marker for a moment, and a second job that took the folder then
// (another user's flock standing on it) would work there too.
TEST(Walk, AJobsWalkOpensNoSecondDescriptorOfItsTop) {
  TempTree tree;
  tree.Write("a.htm", "a");
  FolderLock::State state;
  std::error_code error;
  const auto job = FolderLock::Take(tree.root(), state, error);
  ASSERT_TRUE(job);
  struct stat top {};
  ASSERT_EQ(fstat(job->Descriptor(), &top), 0);
  std::vector<int> others;  // other descriptors of the top, seen while a page is handed over
  const auto look = [&](const WalkFile&) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      const int fd = std::atoi(entry.path().filename().c_str());
      struct stat info {};
      if (fd != job->Descriptor() && fstat(fd, &info) == 0 && info.st_dev == top.st_dev &&
          info.st_ino == top.st_ino) {
        others.push_back(fd);
      }
    }
  };
  for (int pass = 0; pass < 2; ++pass) {  // the count's walk and the job's
    WalkFolder(
        tree.root(), true, [](const Text& path) { return IsHtmlFile(path); }, look,
        [](const WalkFailure&) {}, job->Descriptor());
  }
  EXPECT_EQ(others, std::vector<int>{});
}

TEST(Walk, AnErrorThatEndsAJobIsShownInAFailedRow) {
  TempTree tree;
  tree.Write("a.htm", "a");
  tree.Write("b.htm", "b");
  SetWalkHookForTests([&](const Text& path) {
    if (path == tree / "b.htm") throw std::bad_alloc();
  });
  test::RecordingSink sink;
  RunEncodeJob({tree.root(), false, true, nullptr, {}}, sink);
  SetWalkHookForTests(nullptr);
  const auto rows = sink.rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].status, StatusText(true));
  Text top = tree.root();
  top.pop_back();
  EXPECT_EQ(rows[1].path, top);
  EXPECT_EQ(rows[1].status, StatusText(false));
  EXPECT_EQ(rows[1].reason, "out of memory");
  EXPECT_TRUE(test::IsReportsThenOneEnd(sink.events()));
}
// Should a bind mount appear after the start checks, a job's walk still keeps its two trees
// apart: it enters no folder that is its output folder, and writes into no output folder that
// is the folder it reads; each such folder gets a failed row.
TEST(Walk, AJobKeepsItsTwoTreesApartWhileDescending) {
  TempTree tree;
  tree.Write("site/a.htm", "a");
  tree.Write("site/news/b.htm", "b");
  tree.Write("dir/sub/sub/c.htm", "c");
  const Text bound = tree.MakeFolder("bound");  // shows site/news
  const Text view = tree.MakeFolder("view");    // shows dir/sub
  if (geteuid() != 0 ||
      mount((tree / "site/news").c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "needs to bind-mount a folder";
  }
  if (mount((tree / "dir/sub").c_str(), view.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    umount(bound.c_str());
    GTEST_SKIP() << "needs to bind-mount a folder";
  }
  auto run = [](const Text& folder, const Text& output) {
    PipelineOptions pipeline;
    FolderLock::State state;
    std::error_code error;
    pipeline.output = FolderLock::Take(output, state, error);
    pipeline.outputPath = NormalizeFolderPath(output);
    test::RecordingSink sink;
    if (pipeline.output) RunEncodeJob({folder, false, true, nullptr, pipeline}, sink);
    std::map<Text, Text> rows;
    for (const ResultRow& row : sink.rows()) rows[row.path] = row.reason;
    return rows;
  };
  const auto into = run(tree / "site", bound);
  const auto from = run(view, tree / "dir");
  const Text c = test::ReadBytes(tree / "dir/sub/sub/c.htm");
  umount(view.c_str());
  umount(bound.c_str());
  const char* kOther = TextOf(FailureReason::kOtherTree).meaning;
  EXPECT_EQ(into, (std::map<Text, Text>{{tree / "site/a.htm", ""}, {tree / "site/news", kOther}}));
  EXPECT_EQ(test::ReadBytes(tree / "site/news/b.htm"), "b");
  EXPECT_EQ(from, (std::map<Text, Text>{{view + "/sub", kOther}, {view + "/sub/c.htm", kOther}}));
  EXPECT_EQ(c, "c");
}
#endif

}  // namespace
}  // namespace mirvane
