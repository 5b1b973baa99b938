// The heart of the windows driven through a recording face: every call the windows would get
// is a line of text, so a sequence is checked as the lines it makes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "batch/Jobs.h"
#include "batch/Walk.h"
#include "codec/CodePage.h"
#include "desk/MainDesk.h"
#include "desk/ResultDesk.h"
#include "desk/Worker.h"
#include "files/FolderFiles.h"
#include "tests/support/Files.h"

namespace {

using namespace mirvane::desk;
using mirvane::Text;

const char* const kControlNames[] = {
    "btnBrowseSource",       "btnBrowseTarget",        "btnEncodeFile",
    "btnDecodeFile",         "edtSourceFile",          "edtTargetFile",
    "btnEncodeFloder",       "btnDecodeFloder",        "btnBrowseFloder",
    "chkBackupFile",         "chkContainSubFloder",    "edtSourceFloder",
    "btnBrowseBackupFloder", "btnOperationBackupFile", "chkRestoreFile",
    "chkDeleteFile",         "chkContainSubBackupFloder", "edtBackupFloder"};

std::u16string PlainPath(const Text& path) { return std::u16string(path.begin(), path.end()); }

// Both windows' faces in one: each call is a line; Wake only raises a flag, as it may come
// from the worker thread.
class RecordingFace final : public MainFace, public ResultFace {
 public:
  std::vector<std::string> lines;
  std::vector<int> percents;  // each percentage the gauge showed, as it moved
  std::atomic<int> wakes{0};

  void ShowMessage(const Notice& notice) override {
    lines.push_back("message " + notice.caption + " " +
                    (notice.icon == Icon::kWarning ? "warning" : "information") + ": " +
                    notice.text);
  }
  void SetLocked(Control control, bool locked) override {
    // Edits stay enabled and turn read-only; the rest are disabled.
    const std::string how = IsEdit(control) ? (locked ? "read-only " : "writable ")
                                            : (locked ? "disable " : "enable ");
    lines.push_back(how + kControlNames[static_cast<int>(control)]);
  }
  void ShowMainWindow(bool shown) override { lines.push_back(shown ? "show main" : "hide main"); }
  void ShowResultWindow(bool shown) override {
    lines.push_back(shown ? "show result" : "hide result");
  }
  void ShowTitle(const Text& title) override { lines.push_back("title " + title); }
  void ShowRootFolder(const Text& folder) override { lines.push_back("root " + folder); }
  void ShowCurrentFolder(const Text& folder) override { lines.push_back("current " + folder); }
  void ShowGauge(std::int32_t minValue, std::int32_t maxValue, std::int32_t progress) override {
    GaugeValues values{minValue, maxValue, progress};
    const int percent = PercentDone(values);
    if (percents.empty() || percents.back() != percent) percents.push_back(percent);
    lines.push_back("gauge " + std::to_string(minValue) + " " + std::to_string(maxValue) + " " +
                    std::to_string(progress));
  }
  void ShowFlag(const char* flag) override { lines.push_back(std::string("flag ") + flag); }
  void RowsChanged() override { ++rowsChanged; }
  void Wake() override { ++wakes; }
  int rowsChanged = 0;

  // Lines that start with prefix, in order.
  std::vector<std::string> Only(const std::string& prefix) const {
    std::vector<std::string> kept;
    for (const std::string& line : lines)
      if (line.rfind(prefix, 0) == 0) kept.push_back(line);
    return kept;
  }
};

class Desk : public testing::Test {
 protected:
  const mirvane::test::TempTree tree;
  RecordingFace face;
  ResultDesk result{face, PlainPath};
  MainDesk main{face, result, mirvane::kPlainDateFormats};

  void TearDown() override { Finish(); }

  // Drains as the UI thread would until the running job has ended; the number of drains.
  int Finish() {
    int drains = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (result.Running() && std::chrono::steady_clock::now() < limit) {
      if (face.wakes.exchange(0) > 0) {
        result.Drain();
        ++drains;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    EXPECT_FALSE(result.Running());
    return drains;
  }
  Text Folder() const { return tree.root(); }
};

std::vector<std::string> LockLines(bool locked) {
  std::vector<std::string> lines;
  for (const Control control : kLockOrder) {
    const std::string how = IsEdit(control) ? (locked ? "read-only " : "writable ")
                                            : (locked ? "disable " : "enable ");
    lines.push_back(how + kControlNames[static_cast<int>(control)]);
  }
  return lines;
}

TEST_F(Desk, EachStartCheckSaysItsMessage) {
  tree.Write("pages/sub/deep.htm", "<html>x</html>");
  tree.Write("pages/top.txt", "x");
  tree.Write("backups/sub/a.htm.Bak", "<html>x</html>");
  tree.Write("file.htm", "<html>x</html>");
  const std::string hint = "message 提示 information: ";
  struct Case {
    const char* what;
    std::function<void()> click;
    std::string line;
  } cases[] = {
      {"empty folder", [&] { main.EncodeFolder({""}); }, hint + "请选择有效的文件目录!"},
      {"missing", [&] { main.DecodeFolder({tree / "gone"}); }, hint + "文件目录不存在!"},
      {"a file", [&] { main.EncodeFolder({tree / "file.htm"}); }, hint + "文件目录不存在!"},
      {"backup tab, empty", [&] { main.OperateBackups({""}); }, hint + "请选择有效的文件目录!"},
      {"no treatment", [&] { main.OperateBackups({tree / "backups", false, false, true}); },
       hint + "请选择针对备份文件的操作类别!"},
      {"no page without subfolders", [&] { main.EncodeFolder({tree / "pages", false, false}); },
       hint + "文件目录中无[*.htm]或者[*.html]文件,操作失败!"},
      {"no backup without subfolders",
       [&] { main.OperateBackups({tree / "backups", true, false, false}); },
       hint + "文件目录中无[*.Bak]文件,操作失败!"},
  };
  for (const Case& c : cases) {
    face.lines.clear();
    c.click();
    EXPECT_EQ(face.lines, std::vector<std::string>{c.line}) << c.what;
    EXPECT_FALSE(main.OperationRunning()) << c.what;
  }
  // A start that found nothing left no hold behind: once a page is there, the same folder
  // starts.
  tree.Write("pages/top.htm", "<html>x</html>");
  face.lines.clear();
  main.EncodeFolder({tree / "pages", false, false});
  EXPECT_TRUE(main.OperationRunning());
  EXPECT_TRUE(face.Only("message").empty());
}

TEST_F(Desk, AFolderHeldByAnotherJobIsRefused) {
  tree.Write("a.htm", "<html>x</html>");
  mirvane::FolderLock::State state;
  std::error_code error;
  const auto held = mirvane::FolderLock::Take(Folder(), state, error);
  ASSERT_EQ(state, mirvane::FolderLock::State::kLocked);
  main.EncodeFolder({Folder()});
  EXPECT_EQ(face.lines, std::vector<std::string>{
                            "message 提示 information: 该目录正在被另一个操作处理,请稍后再试!"});
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
// A folder that cannot be held for want of a descriptor is never worked on unheld.
TEST_F(Desk, AFolderThatCannotBeHeldIsRefusedWithAWarning) {
  tree.Write("a.htm", "<html>x</html>");
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit low = before;
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> taken;
  for (int fd; (fd = dup(0)) >= 0;) taken.push_back(fd);
  main.EncodeFolder({Folder()});
  for (int fd : taken) close(fd);
  setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_EQ(face.lines,
            std::vector<std::string>{"message 出错了 warning: 无法锁定该目录,操作失败!"});
  EXPECT_FALSE(main.OperationRunning());
}
#endif

TEST_F(Desk, AJobLocksShowsItsHeaderAndEndsWithTheControlsBack) {
  tree.Write("sub/a.htm", "<html>a</html>");
  main.EncodeFolder({Folder(), false, true});
  ASSERT_TRUE(main.OperationRunning());
  EXPECT_FALSE(main.CloseRequested());
  EXPECT_FALSE(result.CloseRequested());  // refused silently
  std::vector<std::string> start = LockLines(true);
  for (const char* line : {"current ", "flag no", "title 加密html文件", "gauge 0 1 0"})
    start.push_back(line);
  start.push_back("root " + Folder());
  start.push_back("show result");
  start.push_back("hide main");
  EXPECT_EQ(face.lines, start);

  face.lines.clear();
  Finish();
  EXPECT_EQ(result.Rows().Count(), 1);
  EXPECT_EQ(result.Rows().Cell(0, 1), u"完成");
  std::vector<std::string> end = {"current " + tree / "sub/", "gauge 0 1 1"};
  const std::vector<std::string> unlock = LockLines(false);
  end.insert(end.end(), unlock.begin(), unlock.end());
  end.push_back("current ");
  end.push_back("flag yes");
  EXPECT_EQ(face.lines, end);

  face.lines.clear();
  EXPECT_TRUE(main.CloseRequested());
  EXPECT_TRUE(result.CloseRequested());
  EXPECT_EQ(face.lines, (std::vector<std::string>{"hide result", "show main"}));

  // The next operation starts from a cleared window.
  face.lines.clear();
  main.DecodeFolder({Folder(), false, true});
  EXPECT_EQ(result.Rows().Count(), 0);
  EXPECT_EQ(face.Only("flag"), std::vector<std::string>{"flag no"});
  Finish();
  EXPECT_EQ(result.Rows().Count(), 1);
  EXPECT_EQ(result.Title(), "解密html文件");
}

TEST_F(Desk, TheGaugeMovesAWholePercentAtATime) {
  for (const char* name : {"a.htm", "b.htm", "c.html"}) tree.Write(name, "<html>x</html>");
  main.EncodeFolder({Folder(), true});
  Finish();
  EXPECT_EQ(face.percents, (std::vector<int>{0, 33, 66, 100}));
  EXPECT_EQ(result.Rows().Count(), 3);
  EXPECT_TRUE(mirvane::test::Exists(tree / "a.htm.Bak"));

  // Steps beyond the count stop at the maximum.
  result.Reset();
  result.SetHeader("t", 2, "r");
  for (int i = 0; i < 5; ++i) result.Sink().ProgressStep();
  result.Sink().EndOperation();
  result.Drain();
  EXPECT_EQ(result.Gauge().progress, 2);
  EXPECT_EQ(PercentDone(result.Gauge()), 100);

  GaugeValues gauge{0, 10, 5};
  SetMinValue(gauge, 7);
  EXPECT_EQ(gauge.progress, 7);
  SetMaxValue(gauge, 3);
  EXPECT_EQ(gauge.progress, 3);
  SetProgress(gauge, -4);
  EXPECT_EQ(gauge.progress, 7);  // clamped into [7, 3]: the minimum wins
  EXPECT_EQ(PercentDone(gauge), 0);  // an empty range
  EXPECT_EQ(PercentDone(GaugeValues{0, 2000000000, 1999999999}), 99);  // no 32-bit overflow
}

TEST_F(Desk, ABacklogIsAppliedInOrderOverSeveralDrainsWithTheEndLast) {
  constexpr int kRows = 5000;
  result.Reset();
  result.SetHeader("t", kRows, "r");
  result.SetDrainMillis(0);
  int rowsAtEnd = -1;
  result.SetEndHandler([&] {
    rowsAtEnd = result.Rows().Count();
    result.MarkEnded();
  });
  std::thread job([this] {
    for (int i = 0; i < kRows; ++i) {
      mirvane::ResultRow row;
      row.status = "完成";
      row.name = "n" + std::to_string(i);
      result.Sink().CurrentFolder("f" + std::to_string(i / 1000));
      result.Sink().ProgressStep();
      result.Sink().AddResultItem(row);
    }
    result.Sink().EndOperation();
  });
  job.join();
  const int drains = Finish();
  EXPECT_GT(drains, 1);
  EXPECT_EQ(rowsAtEnd, kRows);
  ASSERT_EQ(result.Rows().Count(), kRows);
  for (int i = 0; i < kRows; i += 997) {
    EXPECT_EQ(result.Rows().Cell(i, 0), PlainPath(std::to_string(i + 1)));
    EXPECT_EQ(result.Rows().Cell(i, 2), PlainPath("n" + std::to_string(i)));
  }
  EXPECT_EQ(result.Gauge().progress, kRows);
  EXPECT_EQ(face.Only("current"), (std::vector<std::string>{"current ", "current f0", "current f1",
                                                            "current f2", "current f3",
                                                            "current f4", "current "}));
}

// The session ends while a job runs: the job stops after the file at hand, every file is
// whole (rewritten or untouched), and the next job runs to its end.
TEST_F(Desk, ASessionEndStopsTheJobBetweenFilesAndTheNextJobRunsToItsEnd) {
  constexpr int kPages = 300;
  const std::string page = "<html>" + std::string(20000, 'x') + "</html>";
  for (int i = 0; i < kPages; ++i) tree.Write("p" + std::to_string(i) + ".htm", page);
  main.EncodeFolder({Folder()});
  ASSERT_TRUE(main.OperationRunning());
  // Once the job has reported, it runs.
  while (face.wakes == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
  MainDesk::StopRunningJob();
  Finish();
  const int encoded = result.Rows().Count();
  EXPECT_LT(encoded, kPages);
  int untouched = 0;
  for (int i = 0; i < kPages; ++i) {
    const std::string bytes = mirvane::test::ReadBytes(tree / ("p" + std::to_string(i) + ".htm"));
    if (bytes == page) ++untouched;
  }
  EXPECT_EQ(untouched, kPages - encoded);

  EXPECT_TRUE(main.CloseRequested());
  main.DecodeFolder({Folder()});
  Finish();
  EXPECT_EQ(result.Rows().Count(), kPages);
}

// A stop asked for as soon as the job has started, before its thread has run a line, still
// stops it: the job counts from its start, and the wait ends only with the job.
TEST_F(Desk, AStopRightAfterTheStartIsNotLost) {
  constexpr int kPages = 200;
  const std::string page = "<html>" + std::string(20000, 'x') + "</html>";
  for (int i = 0; i < kPages; ++i) tree.Write("p" + std::to_string(i) + ".htm", page);
  for (int round = 0; round < 3; ++round) {
    main.EncodeFolder({Folder()});
    ASSERT_TRUE(main.OperationRunning());
    MainDesk::StopRunningJob();
    // The job has ended: its end notice is queued, and nothing of it runs any more.
    EXPECT_TRUE(mirvane::WaitForJobsToEnd(std::chrono::milliseconds(0)));
    EXPECT_FALSE(mirvane::JobStopRequested());
    result.Drain();
    EXPECT_FALSE(result.Running()) << round;
    EXPECT_LT(result.Rows().Count(), kPages) << round;
    ASSERT_TRUE(result.CloseRequested());
  }
}

// The windows go while a job still runs (the wait at quitting gave up): the job goes on into
// a receiver that stays alive and ignores it, never into the gone window, and it still ends.
TEST(DeskTeardown, AJobOutlivingItsWindowsReportsIntoNothing) {
  const mirvane::test::TempTree tree;
  constexpr int kPages = 200;
  const std::string page = "<html>" + std::string(20000, 'x') + "</html>";
  for (int i = 0; i < kPages; ++i) tree.Write("p" + std::to_string(i) + ".htm", page);
  RecordingFace face;
  auto result = std::make_unique<ResultDesk>(face, PlainPath);
  auto main = std::make_unique<MainDesk>(face, *result, mirvane::kPlainDateFormats);
  main->EncodeFolder({tree.root()});
  ASSERT_TRUE(result->Running());
  main.reset();
  result.reset();
  face.wakes = 0;
  EXPECT_FALSE(mirvane::WaitForJobsToEnd(std::chrono::milliseconds(0)));
  EXPECT_TRUE(mirvane::WaitForJobsToEnd(std::chrono::seconds(60)));
  EXPECT_EQ(face.wakes, 0);
  // It ran to its end: every page was rewritten.
  EXPECT_NE(mirvane::test::ReadBytes(tree / ("p" + std::to_string(kPages - 1) + ".htm")), page);
}

// The program ends right after its last job has ended: nothing the worker still touches on
// its way out (the registry of running jobs) is torn down under it. The child's exit status
// shows what a thread checker found.
TEST(DeskTeardown, TheProgramEndsRightAfterItsJobEnded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        {
          const mirvane::test::TempTree tree;
          tree.Write("a.htm", "<html>x</html>");
          RecordingFace face;
          ResultDesk result(face, PlainPath);
          MainDesk main(face, result, mirvane::kPlainDateFormats);
          main.EncodeFolder({tree.root()});
          if (!mirvane::WaitForJobsToEnd(std::chrono::seconds(60))) std::_Exit(3);
        }
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(Desk, AWorkerThatCannotStartBringsTheMainWindowBack) {
  tree.Write("a.htm", "<html>x</html>");
  const WorkerHook previous = SetWorkerHook([] { return false; });
  main.EncodeFolder({Folder()});
  SetWorkerHook(previous);
  EXPECT_FALSE(main.OperationRunning());
  const std::vector<std::string> tail(face.lines.end() - 22, face.lines.end());
  std::vector<std::string> expected = LockLines(false);
  expected.insert(expected.begin(), {"show result", "hide main"});
  expected.push_back("current ");
  expected.push_back("flag yes");
  expected.push_back("hide result");
  expected.push_back("show main");
  expected.push_back("message 出错了 warning: 无法启动操作线程!");
  EXPECT_EQ(std::vector<std::string>(face.lines.end() - static_cast<long>(expected.size()),
                                     face.lines.end()),
            expected);
  // The folder is not held any more: a second start runs.
  main.EncodeFolder({Folder()});
  EXPECT_TRUE(main.OperationRunning());
}

TEST_F(Desk, TheFileTabSaysWhatTheTransformDid) {
  const Text page = tree.Write("p.htm", "<html>page</html>");
  struct Case {
    bool encode;
    Text source, target;
    std::string line;
  } cases[] = {
      {true, tree / "none.htm", tree / "o.htm", "message 提示 information: 来源文件不存在!"},
      {true, tree.root(), tree / "o.htm", "message 提示 information: 来源文件不存在!"},
      {true, page, tree / "e.htm", "message 好消息 information: 文件加密成功!"},
      {false, tree / "e.htm", tree / "d.htm", "message 好消息 information: 文件解密成功!"},
      {true, page, tree / "no/such/folder/x.htm", "message 出错了 warning: 文件加密失败!"},
      {false, page, tree / "no/such/folder/x.htm", "message 出错了 warning: 文件解密失败!"},
  };
  for (const Case& c : cases) {
    face.lines.clear();
    if (c.encode)
      main.EncodeFile({c.source, c.target});
    else
      main.DecodeFile({c.source, c.target});
    EXPECT_EQ(face.lines, std::vector<std::string>{c.line}) << c.source << " " << c.target;
  }
  EXPECT_EQ(mirvane::test::ReadBytes(tree / "d.htm"), "<html>page</html>\r\n");
}

}  // namespace
