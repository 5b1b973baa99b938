// The result window under a job's stream of reports: a worker thread reports N files to the
// window's sink while the window is shown, against the same worker reporting to a sink that
// only counts. Counters: the windowed/headless time ratio and the longest gap between two
// turns of the UI thread's event loop. The second argument sorts the list by the name column,
// downwards, before the job starts, so that every batch of new rows lands above the old ones.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "batch/Report.h"
#include "ui/U_Result.h"

namespace {

class CountingSink final : public mirvane::ReportSink {
 public:
  std::atomic<int> reports{0};
  void CurrentFolder(const mirvane::Text&) override { ++reports; }
  void ProgressStep() override { ++reports; }
  void AddResultItem(const mirvane::ResultRow&) override { ++reports; }
  void EndOperation() override { ++reports; }
};

// The job's own work per file (reading, escaping and writing a small page) is stood in for
// by 20 microseconds of spinning, a low figure, so that the window's share shows.
void RunJob(mirvane::ReportSink& sink, int files) {
  for (int i = 0; i < files; ++i) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
    while (std::chrono::steady_clock::now() < until) {
    }
    const std::string folder = "/srv/web/site/d" + std::to_string(i / 50) + "/";
    sink.CurrentFolder(folder);
    sink.ProgressStep();
    sink.AddResultItem({"完成", "page" + std::to_string(i) + ".htm", ".htm", folder,
                        "2024-05-06 12:34:56", "", "", "", ""});
  }
  sink.EndOperation();
}

double HeadlessSeconds(int files) {
  CountingSink sink;
  QElapsedTimer clock;
  clock.start();
  std::unique_ptr<QThread> worker(QThread::create([&] { RunJob(sink, files); }));
  worker->start();
  worker->wait();
  return clock.nsecsElapsed() / 1e9;
}

void BM_ResultWindow(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const bool sorted = state.range(1) != 0;
  double headless = 0, windowed = 0, maxGapMs = 0;
  for (auto _ : state) {
    headless = HeadlessSeconds(files);

    TfrmResult window;
    window.show();
    window.ResetForOperation();
    window.SetGaugeMax(files);
    if (sorted) window.ListView_List->sortByColumn(2, Qt::DescendingOrder);
    QApplication::processEvents();

    QElapsedTimer clock, turn;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      longestGap = std::max(longestGap, turn.nsecsElapsed());
      turn.restart();
    });
    clock.start();
    turn.start();
    ticker.start();
    std::unique_ptr<QThread> worker(QThread::create([&] { RunJob(window.Sink(), files); }));
    worker->start();
    while (window.edtAllSuccess->text() != QLatin1String("yes"))
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    windowed = clock.nsecsElapsed() / 1e9;
    ticker.stop();
    worker->wait();
    maxGapMs = longestGap / 1e6;
    state.SetIterationTime(windowed);
  }
  state.counters["headless_s"] = headless;
  state.counters["windowed_s"] = windowed;
  state.counters["ratio"] = windowed / headless;
  state.counters["max_gap_ms"] = maxGapMs;
}
BENCHMARK(BM_ResultWindow)
    ->Args({20000, 0})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
