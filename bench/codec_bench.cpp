// Speed and memory of the page codec.
//
// Escape, EscapeTextLines (the same from the joined bytes), Unescape and UnescapeToCp936 run
// over 64 MiB pages (code page 936) of three kinds: Mixed (markup and Chinese text, about half
// of the bytes Chinese), Ascii (markup, English text and script) and Chinese (paragraphs of
// Chinese text). Each has Copy twins that allocate and copy a buffer of the same output size
// in the same run, plainly and with the huge-page advice of the codec's own buffers.
//
// EncodePage and DecodePage run the transform cores over a page in memory, for a page in code
// page 936, in UTF-8, and in windows-1252 and Big5 (through iconv); MB/s by the page's size.
//
// EncodeComments encodes a 1 MiB page of comments against a plain 1 MiB page (time_ratio).
//
// EncodeFile and DecodeFile run one transform of a 256 MiB page in a fresh child process
// (this program started again with --child) and report its peak resident memory over the
// input plus output sizes (peak_ratio; the child's own start-up size, measured by an idle
// child, is taken off) and its time over copying a file of the output's size (time_ratio).
// EncodeFileFromBytes is the encode without a list of source lines (the file's bytes escaped
// straight into the payload line); it must write the same bytes as EncodeFile.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "batch/PageFiles.h"
#include "codec/CodePage.h"
#include "codec/Escape.h"
#include "codec/LineFile.h"
#include "codec/ProtectedPage.h"
#include "files/Files.h"
#include "base/Memory.h"

using namespace mirvane;

namespace {

constexpr std::size_t kMiB = 1 << 20;

// Lines of markup with Chinese text in code page 936, about half of the bytes Chinese.
LineList MakePage(std::size_t bytes) {
  std::mt19937 random(42);
  LineList lines;
  std::size_t total = 0;
  int n = 0;
  while (total < bytes) {
    Text line = "<div class=\"item\"><a href=\"/news/" + std::to_string(n++) + ".html\">";
    const int chinese = 20 + static_cast<int>(random() % 40);
    for (int i = 0; i < chinese; ++i) {
      line += static_cast<char>(0xB0 + random() % 40);  // GB2312 level 1 characters
      line += static_cast<char>(0xA1 + random() % 94);
    }
    line += "</a> 2024-01-01, \xA1\xA4 score: 99%</div>";
    total += line.size() + 2;
    lines.push_back(std::move(line));
  }
  return lines;
}

// Pure ASCII: table markup, English text and script, as an English page or a script file has.
LineList MakeAsciiPage(std::size_t bytes) {
  std::mt19937 random(43);
  const char* words[] = {"the",      "price",   "of",       "item",  "shipping", "order",
                         "customer", "returns", "within",   "days",  "Product",  "available",
                         "colour",   "size",    "quantity", "total", "new",      "value"};
  auto sentence = [&](int count) {
    Text text;
    for (int i = 0; i < count; ++i)
      text += (i > 0 ? " " : "") + Text(words[random() % std::size(words)]);
    return text;
  };
  LineList lines;
  std::size_t total = 0;
  int n = 0;
  while (total < bytes) {
    Text line;
    switch (random() % 4) {
      case 0:
        line = "<tr><td class=\"name\"><a href=\"/item/" + std::to_string(n) +
               ".html\" title=\"Item " + std::to_string(n) + "\">" + sentence(3) +
               "</a></td><td class=\"price\">$" + std::to_string(random() % 1000) + ".99</td></tr>";
        break;
      case 1:
        line = "<p>" + sentence(12 + static_cast<int>(random() % 20)) + ".</p>";
        break;
      case 2:
        line =
            "    var total" + std::to_string(n) +
            " = items.reduce(function (sum, item) { return sum + item.price * item.count; }, 0);";
        break;
      default:
        line = "  <li><a href=\"https://example.com/" + sentence(2) + "\">" + sentence(4) +
               "</a></li>";
        break;
    }
    ++n;
    total += line.size() + 2;
    lines.push_back(std::move(line));
  }
  return lines;
}

// Paragraphs of Chinese text with its own punctuation and few tags.
LineList MakeChinesePage(std::size_t bytes) {
  std::mt19937 random(44);
  LineList lines;
  std::size_t total = 0;
  while (total < bytes) {
    Text line = "<p>";
    const int chinese = 100 + static_cast<int>(random() % 200);
    for (int i = 0; i < chinese; ++i) {
      if (random() % 16 == 0) {
        line += random() % 3 == 0 ? "\xA1\xA3" : "\xA3\xAC";  // full stop, comma
      } else {
        line += static_cast<char>(0xB0 + random() % 40);
        line += static_cast<char>(0xA1 + random() % 94);
      }
    }
    line += "</p>";
    total += line.size() + 2;
    lines.push_back(std::move(line));
  }
  return lines;
}

enum class Kind { Mixed, Ascii, Chinese };

// The size of the in-memory pages: 64 MiB, or MIRVANE_BENCH_PAGE_MIB for profiling by hand.
std::size_t PageBytes() {
  const char* mib = std::getenv("MIRVANE_BENCH_PAGE_MIB");
  return (mib != nullptr ? std::stoul(mib) : 64) * kMiB;
}

struct PageData {
  LineList lines;
  Text bytes;    // the lines joined by CR LF, as a file holds them
  Text escaped;  // EscapeLines of the lines
  std::size_t wideSize = 0;
  std::size_t textSize = 0;
};

const PageData& Page(Kind kind) {
  static PageData pages[3];
  PageData& page = pages[static_cast<int>(kind)];
  if (page.lines.empty()) {
    SetActiveCodePage(CodePage::Cp936);
    const std::size_t bytes = PageBytes();
    page.lines = kind == Kind::Mixed   ? MakePage(bytes)
                 : kind == Kind::Ascii ? MakeAsciiPage(bytes)
                                       : MakeChinesePage(bytes);
    for (const Text& line : page.lines) {
      page.bytes += line;
      page.bytes += "\r\n";
    }
    page.escaped = EscapeLines(page.lines);
    page.wideSize = UnescapeText(page.escaped).size();
    page.textSize = UnescapeToText(page.escaped, CodePage::Cp936).size();
  }
  return page;
}

void Escape(benchmark::State& state, Kind kind) {
  const PageData& page = Page(kind);
  SetActiveCodePage(CodePage::Cp936);
  for (auto _ : state) {
    Text escaped = EscapeLines(page.lines);
    benchmark::DoNotOptimize(escaped.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.bytes.size()));
}

// The escaping of a file's bytes without a list of lines.
void EscapeTextLines(benchmark::State& state, Kind kind) {
  const PageData& page = Page(kind);
  for (auto _ : state) {
    Text escaped;
    EscapeTextLinesInto(page.bytes, escaped, CodePage::Cp936);
    benchmark::DoNotOptimize(escaped.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.bytes.size()));
}

// A copy of a buffer of the output's size: into a plain fresh string, and into one with the
// huge-page advice that the codec gives its own large outputs, so that both sides pay the
// same for fresh memory.
template <class String>
void CopyOf(benchmark::State& state, std::size_t units, bool advised, std::size_t inputBytes) {
  const String output(units, typename String::value_type('x'));
  for (auto _ : state) {
    if (advised) {
      String copy;
      detail::ReserveLarge(copy, output.size());
      copy.append(output);
      benchmark::DoNotOptimize(copy.data());
    } else {
      String copy(output);
      benchmark::DoNotOptimize(copy.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inputBytes));
}

void EscapeCopy(benchmark::State& state, Kind kind) {
  CopyOf<Text>(state, Page(kind).escaped.size(), false, Page(kind).bytes.size());
}
void EscapeCopyAdvised(benchmark::State& state, Kind kind) {
  CopyOf<Text>(state, Page(kind).escaped.size(), true, Page(kind).bytes.size());
}

void Unescape(benchmark::State& state, Kind kind) {
  const PageData& page = Page(kind);
  for (auto _ : state) {
    WideText wide = UnescapeText(page.escaped);
    benchmark::DoNotOptimize(wide.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.escaped.size()));
}

void UnescapeCopy(benchmark::State& state, Kind kind) {
  CopyOf<WideText>(state, Page(kind).wideSize, false, Page(kind).escaped.size());
}
void UnescapeCopyAdvised(benchmark::State& state, Kind kind) {
  CopyOf<WideText>(state, Page(kind).wideSize, true, Page(kind).escaped.size());
}

void UnescapeToCp936(benchmark::State& state, Kind kind) {
  const PageData& page = Page(kind);
  for (auto _ : state) {
    Text text = UnescapeToText(page.escaped, CodePage::Cp936);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.escaped.size()));
}

void UnescapeToCp936Copy(benchmark::State& state, Kind kind) {
  CopyOf<Text>(state, Page(kind).textSize, false, Page(kind).escaped.size());
}
void UnescapeToCp936CopyAdvised(benchmark::State& state, Kind kind) {
  CopyOf<Text>(state, Page(kind).textSize, true, Page(kind).escaped.size());
}

#define CODEC_BENCH(function)                                                                 \
  BENCHMARK_CAPTURE(function, Mixed, Kind::Mixed)->Unit(benchmark::kMillisecond)->MinTime(1); \
  BENCHMARK_CAPTURE(function, Ascii, Kind::Ascii)->Unit(benchmark::kMillisecond)->MinTime(1); \
  BENCHMARK_CAPTURE(function, Chinese, Kind::Chinese)->Unit(benchmark::kMillisecond)->MinTime(1)

CODEC_BENCH(EscapeCopy);
CODEC_BENCH(EscapeCopyAdvised);
CODEC_BENCH(Escape);
CODEC_BENCH(EscapeTextLines);
CODEC_BENCH(UnescapeCopy);
CODEC_BENCH(UnescapeCopyAdvised);
CODEC_BENCH(Unescape);
CODEC_BENCH(UnescapeToCp936Copy);
CODEC_BENCH(UnescapeToCp936CopyAdvised);
CODEC_BENCH(UnescapeToCp936);

// ---- whole pages through the transform cores, by charset ----
//
// EncodePage and DecodePage run EncodePageLines and DecodePageLines over a 32 MiB page held in
// memory: the code page 936 and UTF-8 pages declare no charset and go the way of the active
// code page; the windows-1252 and Big5 pages declare theirs and go through iconv.

std::size_t Bytes(const LineList& lines) {
  std::size_t total = 0;
  for (const Text& line : lines) total += line.size() + 2;
  return total;
}

Text Joined(const LineList& lines) {
  Text text;
  text.reserve(Bytes(lines));
  for (const Text& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// Lines of markup around text drawn from [first, last] byte pairs, or single bytes when
// first and last are below 0x100, after a first line that may declare the charset.
Text MakeCharsetPage(std::size_t bytes, const char* declaration, unsigned first, unsigned last,
                     unsigned trailLow, unsigned trailHigh) {
  std::mt19937 random(5);
  Text text = Text(declaration) + "\r\n";
  int n = 0;
  while (text.size() < bytes) {
    text += "<div class=\"item\"><a href=\"/news/" + std::to_string(n++) + ".html\">";
    const int count = 20 + static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
      text += static_cast<char>(first + random() % (last - first + 1));
      if (trailHigh != 0)
        text += static_cast<char>(trailLow + random() % (trailHigh - trailLow + 1));
      if (random() % 5 == 0) text += ' ';
    }
    text += "</a> 2024-01-01, score: 99%</div>\r\n";
  }
  return text;
}

enum class PageKind { kCp936, kUtf8, kWindows1252, kBig5 };

const Text& CharsetPage(PageKind kind) {
  constexpr std::size_t kSize = 32 * kMiB;
  static const Text cp936 = Joined(MakePage(kSize));
  static const Text utf8 = ToText(ToWide(cp936, CodePage::Cp936), CodePage::Utf8);
  static const Text windows1252 =
      MakeCharsetPage(kSize, "<meta charset=\"windows-1252\">", 0xC0, 0xFF, 0, 0);
  static const Text big5 =
      MakeCharsetPage(kSize, "<meta charset=\"big5\">", 0xA4, 0xC5, 0xA1, 0xFE);
  switch (kind) {
    case PageKind::kCp936:
      return cp936;
    case PageKind::kUtf8:
      return utf8;
    case PageKind::kWindows1252:
      return windows1252;
    case PageKind::kBig5:
      return big5;
  }
  std::abort();
}

CodePage ActiveFor(PageKind kind) {
  return kind == PageKind::kUtf8 ? CodePage::Utf8 : CodePage::Cp936;
}

void EncodePage(benchmark::State& state, PageKind kind) {
  SetActiveCodePage(ActiveFor(kind));
  const Text& bytes = CharsetPage(kind);
  LineList source, page;
  for (auto _ : state) {
    state.PauseTiming();
    Text copy = bytes;
    state.ResumeTiming();
    if (!EncodePageLines(std::move(copy), source, page).ok()) std::abort();
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void DecodePage(benchmark::State& state, PageKind kind) {
  SetActiveCodePage(ActiveFor(kind));
  const Text& bytes = CharsetPage(kind);
  LineList source, page;
  if (!EncodePageLines(bytes, source, page).ok()) std::abort();
  const Text protectedPage = Joined(page);
  LineList output;
  for (auto _ : state) {
    state.PauseTiming();
    Text copy = protectedPage;
    state.ResumeTiming();
    if (!DecodePageLines(std::move(copy), source, output).ok()) std::abort();
    benchmark::DoNotOptimize(output.data());
  }
  // Measured by the page's own size, as EncodePage is.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK_CAPTURE(EncodePage, Cp936, PageKind::kCp936)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(EncodePage, Utf8, PageKind::kUtf8)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(EncodePage, Windows1252, PageKind::kWindows1252)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);
BENCHMARK_CAPTURE(EncodePage, Big5, PageKind::kBig5)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(DecodePage, Cp936, PageKind::kCp936)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(DecodePage, Utf8, PageKind::kUtf8)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(DecodePage, Windows1252, PageKind::kWindows1252)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);
BENCHMARK_CAPTURE(DecodePage, Big5, PageKind::kBig5)->Unit(benchmark::kMillisecond)->MinTime(2);

// EncodeComments encodes a 1 MiB page of 10-byte comments before its first tag (where the
// doctype is looked for) and a plain 1 MiB page of markup, text and script, both all ASCII;
// time_ratio is the first's processor time over the second's, and must stay under 2.
void EncodeComments(benchmark::State& state) {
  SetActiveCodePage(CodePage::Utf8);
  Text comments;
  while (comments.size() < kMiB) comments += "<!-- c -->";
  comments += "<p>x</p>";
  // The plain page: markup, English text and script, as the Ascii pages above.
  Text plain;
  for (const Text& line : MakeAsciiPage(comments.size())) plain += line + "\r\n";
  plain.resize(comments.size());
  LineList source, page;
  double commentSeconds = 0;
  double plainSeconds = 0;
  // The thread's processor time: on a busy machine the wall clock mostly measures the others.
  auto now = [] {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
  };
  auto timed = [&](const Text& bytes) {
    Text copy = bytes;
    const double start = now();
    if (!EncodePageLines(std::move(copy), source, page).ok()) std::abort();
    benchmark::DoNotOptimize(page.data());
    return now() - start;
  };
  for (auto _ : state) {
    const double seconds = timed(comments);
    plainSeconds += timed(plain);
    commentSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  state.counters["time_ratio"] = commentSeconds / plainSeconds;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * comments.size()));
}

BENCHMARK(EncodeComments)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);

// ---- whole-file transforms in a child process ----

struct ChildResult {
  double seconds = 0;  // the work itself, timed by the child
  double peakMiB = 0;  // the child's peak resident size
};

ChildResult RunChild(const std::vector<std::string>& args) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    std::vector<char*> argv;
    static std::string self = std::filesystem::read_symlink("/proc/self/exe");
    argv.push_back(self.data());
    argv.push_back(const_cast<char*>("--child"));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(self.c_str(), argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  char buffer[64] = {};
  const ssize_t got = read(pipeFds[0], buffer, sizeof buffer - 1);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "child %s failed\n", args[0].c_str());
    std::abort();
  }
  ChildResult result;
  if (std::sscanf(buffer, "%lf %lf", &result.seconds, &result.peakMiB) != 2) std::abort();
  return result;
}

int ChildMain(int argc, char** argv) {
  const std::string what = argv[2];
  LineList a;
  LineList b;
  const auto start = std::chrono::steady_clock::now();
  bool ok = true;
  if (what == "encode") {
    SetActiveCodePage(CodePage::Cp936);
    ok = EncodeHtmlFile(a, b, argv[3], argv[4]);
  } else if (what == "encode-bytes") {
    // The encode as it runs without a list of source lines: the file's bytes escaped straight
    // into the payload line of the page, which is then saved.
    const Text bytes = ReadWholeFile(argv[3]);
    LineList page = ProtectedPageLines("");
    for (Text& line : page) {
      if (line.starts_with("var Words=\"")) {
        Text payloadLine = "var Words=\"";
        EscapeTextLinesInto(bytes, payloadLine, CodePage::Cp936);
        payloadLine += '"';
        line = std::move(payloadLine);
      }
    }
    SaveLineList(argv[4], page);
  } else if (what == "decode") {
    SetActiveCodePage(CodePage::Cp936);
    ok = DecodeHtmlFile(a, b, argv[3], argv[4]);
  } else if (what == "make") {
    // A source page of the given size in MiB, for profiling a transform by hand.
    SaveLineList(argv[3], MakePage(std::stoul(argv[4]) * kMiB));
  } else if (what == "copy") {
    // A plain copy: read and write through a 1 MiB buffer.
    const int in = open(argv[3], O_RDONLY);
    const int out = open(argv[4], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string buffer(kMiB, '\0');
    ssize_t got;
    while ((got = read(in, buffer.data(), buffer.size())) > 0)
      ok = ok && write(out, buffer.data(), got) == got;
    close(in);
    close(out);
  }
  (void)argc;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The peak resident size of this process image alone (VmHWM; a rusage figure would also
  // count the parent's pages that the child held before it started this program).
  double peakMiB = 0;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
      if (std::strncmp(line, "VmHWM:", 6) == 0) peakMiB = std::atof(line + 6) / 1024.0;
    }
    std::fclose(status);
  }
  std::printf("%.6f %.3f\n", seconds, peakMiB);
  return ok ? 0 : 1;
}

// The scratch folder of the file benchmarks, removed when the run ends.
std::string benchFolder;

struct FileCase {
  std::string folder;
  std::string source, page, decodeSource, decodePage, decoded, copy, encodeReference;
};

const FileCase& Files() {
  static const FileCase files = [] {
    FileCase f;
    f.folder =
        (std::filesystem::temp_directory_path() / ("mirvane-bench-" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(f.folder);
    benchFolder = f.folder;
    f.source = f.folder + "/source.htm";
    f.page = f.folder + "/page.htm";
    f.decodeSource = f.folder + "/decode-source.htm";
    f.decodePage = f.folder + "/decode-page.htm";
    f.decoded = f.folder + "/decoded.htm";
    f.copy = f.folder + "/copy.htm";
    f.encodeReference = f.folder + "/reference.htm";
    SaveLineList(f.source, MakePage(256 * kMiB));
    // The page to decode is itself about 256 MiB: its source is smaller by the escaping ratio.
    const double ratio = static_cast<double>(Page(Kind::Mixed).escaped.size()) /
                         static_cast<double>(Page(Kind::Mixed).bytes.size());
    SaveLineList(f.decodeSource, MakePage(static_cast<std::size_t>(256 * kMiB / ratio)));
    LineList a, b;
    SetActiveCodePage(CodePage::Cp936);
    if (!EncodeHtmlFile(a, b, f.decodeSource, f.decodePage)) std::abort();
    if (!EncodeHtmlFile(a, b, f.source, f.encodeReference)) std::abort();
    return f;
  }();
  return files;
}

bool SameFile(const std::string& a, const std::string& b) {
  return ReadWholeFile(a) == ReadWholeFile(b);
}

double SizeMiB(const std::string& path) { return std::filesystem::file_size(path) / double(kMiB); }

void FileTransform(benchmark::State& state, const char* what) {
  const FileCase& f = Files();
  const bool encode = std::string(what).starts_with("encode");
  const std::string& in = encode ? f.source : f.decodePage;
  const std::string& out = encode ? f.page : f.decoded;
  ChildResult work, copy;
  const ChildResult idle = RunChild({"idle"});
  for (auto _ : state) {
    work = RunChild({what, in, out});
    copy = RunChild({"copy", out, f.copy});
    if (encode && !SameFile(out, f.encodeReference)) {
      std::fprintf(stderr, "%s wrote other bytes than the encode\n", what);
      std::abort();
    }
    state.SetIterationTime(work.seconds);
  }
  const double inMiB = SizeMiB(in);
  const double outMiB = SizeMiB(out);
  state.counters["in_MiB"] = inMiB;
  state.counters["out_MiB"] = outMiB;
  state.counters["peak_MiB"] = work.peakMiB - idle.peakMiB;
  state.counters["peak_ratio"] = (work.peakMiB - idle.peakMiB) / (inMiB + outMiB);
  state.counters["copy_s"] = copy.seconds;
  state.counters["time_ratio"] = work.seconds / copy.seconds;
}

BENCHMARK_CAPTURE(FileTransform, EncodeFile, "encode")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FileTransform, EncodeFileFromBytes, "encode-bytes")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FileTransform, DecodeFile, "decode")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) return ChildMain(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!benchFolder.empty()) std::filesystem::remove_all(benchFolder);
  return 0;
}
