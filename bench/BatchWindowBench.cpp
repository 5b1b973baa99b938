// A batch encode of small pages through the real windows on the offscreen platform, and the
// same job headless, in one run. The trees are made under TMPDIR (a memory file system such
// as /dev/shm keeps the disk's moods out of the figures). Counters: both times, their ratio
// (target: at most 1.3) and the longest gap between two turns of the UI thread's event loop while
// the job runs (target: at most 100 ms; the counting pass before the job is left out).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "batch/Jobs.h"
#include "batch/ProgramCodePage.h"
#include "batch/U_Thread_EncodeFloder.h"
#include "codec/CodePage.h"
#include "desk/Worker.h"
#include "ui/TJackStyleButton.h"
#include "ui/U_Main.h"
#include "ui/U_Result.h"

namespace {

constexpr int kPagesPerFolder = 500;

void MakeTree(const QString& top, int pages) {
  const QByteArray page =
      "<html>\r\n<head><title>Page</title></head>\r\n<body>\r\n<p>A small page.</p>\r\n"
      "</body>\r\n</html>\r\n";
  for (int i = 0; i < pages; ++i) {
    const QString folder = QStringLiteral("%1/d%2").arg(top).arg(i / kPagesPerFolder);
    if (i % kPagesPerFolder == 0) QDir().mkpath(folder);
    QFile file(QStringLiteral("%1/p%2.htm").arg(folder).arg(i));
    if (file.open(QIODevice::WriteOnly)) file.write(page);
  }
}

class CountingSink final : public mirvane::ReportSink {
 public:
  std::atomic<bool> ended{false};
  void CurrentFolder(const mirvane::Text&) override {}
  void ProgressStep() override {}
  void AddResultItem(const mirvane::ResultRow&) override {}
  void EndOperation() override { ended = true; }
};

// The job on its worker thread with a sink that only counts, as the windows would start it.
double Headless(const QString& top) {
  CountingSink sink;
  const mirvane::FolderJobOptions options{QFile::encodeName(top).toStdString(), false, true,
                                          nullptr};
  QElapsedTimer clock;
  clock.start();
  mirvane::desk::StartWorker(Thread_EncodeFloder(options, &sink));
  while (!sink.ended) QThread::usleep(200);
  const double seconds = clock.nsecsElapsed() / 1e9;
  QApplication::processEvents();  // the finished worker deletes itself
  return seconds;
}

struct Windowed {
  double seconds;
  double maxGapMs;
};

// The same job started from the Folder tab, clocked from the worker's start to the end notice
// being applied.
Windowed ThroughTheWindows(const QString& top) {
  frmMain = new TfrmMain;
  frmResult = new TfrmResult;
  frmMain->show();
  frmMain->edtSourceFloder->setText(top);
  frmMain->chkContainSubFloder->setChecked(true);
  QApplication::processEvents();

  QElapsedTimer clock, turn;
  qint64 longestGap = 0;
  bool started = false;
  mirvane::desk::SetWorkerHook([&] {
    started = true;
    clock.start();
    turn.start();
    return true;
  });
  QTimer ticker;
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (!started) return;
    longestGap = std::max(longestGap, turn.nsecsElapsed());
    turn.restart();
  });
  ticker.start();
  frmMain->btnEncodeFloder->click();
  while (frmResult->edtAllSuccess->text() != QLatin1String("yes"))
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const double seconds = clock.nsecsElapsed() / 1e9;
  longestGap = std::max(longestGap, turn.nsecsElapsed());
  ticker.stop();
  mirvane::desk::SetWorkerHook({});
  QThread::msleep(50);
  QApplication::processEvents();
  delete frmResult;
  delete frmMain;
  frmResult = nullptr;
  frmMain = nullptr;
  return {seconds, longestGap / 1e6};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Headless and windowed runs take turns, each on a fresh tree of its own, so that a busy
// moment of the machine does not fall on one side only; the medians are compared.
void BM_BatchEncodeWindowedAgainstHeadless(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  constexpr int kRounds = 3;
  std::vector<double> headless, windowed, gaps;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      state.PauseTiming();
      QTemporaryDir root;
      MakeTree(root.filePath("headless"), pages);
      MakeTree(root.filePath("windowed"), pages);
      state.ResumeTiming();
      headless.push_back(Headless(root.filePath("headless")));
      const Windowed run = ThroughTheWindows(root.filePath("windowed"));
      windowed.push_back(run.seconds);
      gaps.push_back(run.maxGapMs);
    }
    state.SetIterationTime(Median(windowed));
  }
  state.counters["headless_s"] = Median(headless);
  state.counters["windowed_s"] = Median(windowed);
  state.counters["ratio"] = Median(windowed) / Median(headless);
  state.counters["max_gap_ms"] = *std::max_element(gaps.begin(), gaps.end());
}
BENCHMARK(BM_BatchEncodeWindowedAgainstHeadless)
    ->Arg(20000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  mirvane::SetProgramCodePage(mirvane::CodePage::Utf8);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
