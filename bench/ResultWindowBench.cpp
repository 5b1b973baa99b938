// The result window under a job's stream of reports: a worker thread reports N files to the
// window's sink while the window is shown, against the same worker reporting to a sink that
// only counts. Counters: the windowed/headless time ratio, the longest gap between two
// turns of the UI thread's event loop, the longest time a file's row trailed the file's end
// (sampled every turn) and the time a header click half-way through the job takes. The
// second argument sorts the list by the name column, downwards, before the job starts, so
// that every batch of new rows lands above the old ones.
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
#include <vector>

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

// When each file's row was reported, in nanoseconds of the bench's clock, and how many were.
struct Ends {
  explicit Ends(int files) : at(static_cast<std::size_t>(files)) {}
  std::vector<std::atomic<qint64>> at;
  std::atomic<int> count{0};
  QElapsedTimer clock;
};

// The job's own work per file (reading, escaping and writing a small page) is stood in for
// by 20 microseconds of spinning, a low figure, so that the window's share shows.
void RunJob(mirvane::ReportSink& sink, int files, Ends* ends = nullptr) {
  for (int i = 0; i < files; ++i) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
    while (std::chrono::steady_clock::now() < until) {
    }
    const std::string folder = "/srv/web/site/d" + std::to_string(i / 50) + "/";
    sink.CurrentFolder(folder);
    sink.ProgressStep();
    sink.AddResultItem({"完成", "page" + std::to_string(i) + ".htm", ".htm", folder,
                        "2024-05-06 12:34:56", "", "", "", ""});
    if (ends) {
      ends->at[static_cast<std::size_t>(i)].store(ends->clock.nsecsElapsed());
      ends->count.store(i + 1);
    }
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
  double headless = 0, windowed = 0, maxGapMs = 0, maxLagMs = 0, sortMs = 0;
  for (auto _ : state) {
    headless = HeadlessSeconds(files);

    TfrmResult window;
    window.show();
    window.ResetForOperation();
    window.SetGaugeMax(files);
    if (sorted) window.ListView_List->sortByColumn(2, Qt::DescendingOrder);
    QApplication::processEvents();

    QElapsedTimer clock, turn;
    qint64 longestGap = 0, longestLag = 0, sortTime = 0;
    Ends ends(files);
    bool sortedMidJob = false;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      longestGap = std::max(longestGap, turn.nsecsElapsed());
      // The oldest file whose row the list does not show yet, and how long ago it ended.
      const int shown = window.ListModel().rowCount();
      if (shown < ends.count.load())
        longestLag = std::max(longestLag, ends.clock.nsecsElapsed() -
                                              ends.at[static_cast<std::size_t>(shown)].load());
      // Half-way through, a click on the extension column's header.
      if (!sortedMidJob && ends.count.load() >= files / 2) {
        sortedMidJob = true;
        QElapsedTimer click;
        click.start();
        window.ListView_List->sortByColumn(3, Qt::AscendingOrder);
        sortTime = click.nsecsElapsed();
      }
      turn.restart();
    });
    clock.start();
    ends.clock.start();
    turn.start();
    ticker.start();
    std::unique_ptr<QThread> worker(
        QThread::create([&] { RunJob(window.Sink(), files, &ends); }));
    worker->start();
    while (window.edtAllSuccess->text() != QLatin1String("yes"))
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    windowed = clock.nsecsElapsed() / 1e9;
    ticker.stop();
    worker->wait();
    maxGapMs = longestGap / 1e6;
    maxLagMs = longestLag / 1e6;
    sortMs = sortTime / 1e6;
    state.SetIterationTime(windowed);
  }
  state.counters["headless_s"] = headless;
  state.counters["windowed_s"] = windowed;
  state.counters["ratio"] = windowed / headless;
  state.counters["max_gap_ms"] = maxGapMs;
  state.counters["max_row_lag_ms"] = maxLagMs;
  state.counters["mid_job_sort_ms"] = sortMs;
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
