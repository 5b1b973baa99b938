#include "cli/CliRun.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "batch/Exclude.h"
#include "batch/Fun.h"
#include "batch/Jobs.h"
#include "batch/Paths.h"
#include "batch/Reasons.h"
#include "batch/SystemDateText.h"
#include "batch/Walk.h"
#include "cli/CliFormat.h"
#include "cli/StopSignals.h"
#include "codec/Escape.h"
#include "codec/LineFile.h"
#include "codec/ProtectedPage.h"
#include "files/Files.h"
#include "files/FolderFiles.h"

namespace mirvane::cli {
namespace {

void Write(std::FILE* stream, const Text& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

// Standard output has taken everything written to it (flushed); else says so on standard
// error. A run whose rows or texts cannot be written fails.
bool OutputWritten(const Console& console) {
  if (std::fflush(console.out) == 0 && !std::ferror(console.out)) return true;
  const int error = errno;
  Write(console.err, Text("mirvane-cli: cannot write to standard output: ") +
                         std::strerror(error != 0 ? error : EIO) + "\n");
  return false;
}

int Report(const Console& console, const Message& message, int status) {
  Write(console.err, MessageLine(message, console.page));
  return status;
}

// Prints each row as it comes and keeps the progress bar on the terminal.
class ConsoleSink : public ReportSink {
 public:
  ConsoleSink(const Console& console, bool json, int total)
      : console_(console), json_(json), total_(total) {}

  void CurrentFolder(const Text& folder) override { folder_ = folder; }
  void ProgressStep() override {
    ++steps_;
    DrawBar();
  }
  void AddResultItem(const ResultRow& row) override {
    ++rows_;
    if (row.status == StatusText(true)) {
      ++succeeded_;
    } else {
      ++failed_;
    }
    EraseBar();
    Write(console_.out, json_ ? RowJson(rows_, row) : RowLine(rows_, row, console_.page));
    if (console_.progress) std::fflush(console_.out);
    DrawBar();
  }
  void EndOperation() override { EraseBar(); }

  int rows() const { return rows_; }
  int succeeded() const { return succeeded_; }
  int failed() const { return failed_; }

 private:
  void DrawBar() {
    if (!console_.progress) return;
    Write(console_.err, "\r" + ProgressBarText(steps_, total_, folder_, console_.width) + "\033[K");
    std::fflush(console_.err);
    barShown_ = true;
  }
  void EraseBar() {
    if (!barShown_) return;
    Write(console_.err, "\r\033[K");
    std::fflush(console_.err);
    barShown_ = false;
  }

  const Console& console_;
  const bool json_;
  const int total_;
  Text folder_;
  int steps_ = 0;
  int rows_ = 0;
  int succeeded_ = 0;
  int failed_ = 0;
  bool barShown_ = false;
};

// The transform's bytes, written to standard output instead of a file: the same lines that
// the transform saves, each followed by CR LF. Fails as the transform does.
bool TransformToStream(Command command, const Text& sourcePath, std::FILE* out,
                       PageOutcome& outcome) {
  LineList source;
  LineList output;
  try {
    Text bytes = ReadWholeFile(sourcePath);
    outcome = command == Command::Encode ? EncodePageLines(std::move(bytes), source, output)
                                         : DecodePageLines(std::move(bytes), source, output);
    if (!outcome.ok()) return false;
  } catch (const FileError& error) {
    outcome.failure = PageFailure::kReadFailed;
    outcome.error = error.error();
    outcome.detail = error.what();
    return false;
  } catch (...) {
    outcome.failure = PageFailure::kOutOfMemory;
    return false;
  }
  for (const Text& line : output) {
    Write(out, line);
    Write(out, "\r\n");
  }
  if (std::fflush(out) == 0 && !std::ferror(out)) return true;
  const int error = errno != 0 ? errno : EIO;
  outcome.failure = PageFailure::kWriteFailed;
  outcome.error = error;
  outcome.detail = Text("cannot write to standard output: ") + std::strerror(error);
  return false;
}

// Why a transform failed, in English: the file and the system's words for a read or write,
// else the reason's meaning.
Text WhyFailed(const PageOutcome& outcome) {
  if (!outcome.detail.empty() && (outcome.failure == PageFailure::kReadFailed ||
                                  outcome.failure == PageFailure::kWriteFailed)) {
    return outcome.detail;
  }
  return TextOf(ReasonOfOutcome(outcome)).meaning;
}

int RunFileTransform(const Invocation& run, const Console& console) {
  const bool encode = run.command == Command::Encode;
  if (!IsExistingFile(run.source)) return Report(console, kSourceMissing, kWrongUsage);
  bool done = false;
  PageOutcome outcome;
  if (run.target == kStandardOutput) {
    done = TransformToStream(run.command, run.source, console.out, outcome);
  } else {
    LineList source;
    LineList output;
    done = encode ? EncodeHtmlFile(source, output, run.source, run.target, outcome)
                  : DecodeHtmlFile(source, output, run.source, run.target, outcome);
  }
  int status = kAllSucceeded;
  if (done) {
    Report(console, encode ? kEncoded : kDecoded, kAllSucceeded);
  } else {
    Report(console, encode ? kEncodeFailed : kDecodeFailed, kSomeFailed);
    Write(console.err, "mirvane-cli: " + WhyFailed(outcome) + "\n");
    status = kSomeFailed;
  }
  // A stop asked for while the file was written let it be finished first.
  if (const int signal = StopSignal()) {
    Write(console.err, Text("mirvane-cli: interrupted by ") + StopSignalName(signal) + "\n");
    return 128 + signal;
  }
  return status;
}

// The checks of the start buttons, in their order; a message when one fails. A job (not a
// dry run) takes the folder's lock after the checks of the options and before counting, and
// keeps it in lock; prepare runs between those checks and the lock (the output folder's
// checks), and a usage error's text from it ends the run.
std::optional<Message> CheckFolder(const Invocation& run, const PipelineOptions& pipeline,
                                   std::shared_ptr<FolderLock>& lock,
                                   const std::function<bool()>& prepare) {
  if (run.folder.empty()) return kNoFolderGiven;
  if (!IsExistingFolder(run.folder)) return kFolderMissing;
  const bool backups = run.command == Command::Backups;
  if (backups && !run.restore && !run.remove) return kNoBackupTreatment;
  if (!prepare()) return Message{nullptr, nullptr};
  if (!run.dryRun) {
    FolderLock::State state;
    int error = 0;
    lock = FolderLock::Take(run.folder, state, error);
    // A folder that cannot be opened counts nothing, and the count says so.
    if (state == FolderLock::State::kBusy) return kFolderBusy;
  }
  const int top = lock ? lock->Descriptor() : -1;
  FileCount = 0;
  if (backups) {
    CountBackupFiles(run.folder, run.includeSubfolders, top);
  } else {
    CountFolderJobFiles(run.folder, run.includeSubfolders, pipeline, top);
  }
  if (FileCount <= 0) return backups ? kNoBackupFound : kNoHtmlFound;
  return std::nullopt;
}

// Writes the summary; false when standard output did not take everything.
bool Finish(const Console& console, bool json, const Summary& summary) {
  if (json) Write(console.out, SummaryJson(summary));
  const bool written = OutputWritten(console);
  if (console.progress) Write(console.err, SummaryLine(summary));
  return written;
}

// A usage error of the pipeline options: said on standard error, exit status 2.
int UsageError(const Console& console, const Text& text) {
  Write(console.err, "mirvane-cli: " + text + "\n");
  return kWrongUsage;
}

// Reads the command line's exclusions: the patterns given, then those of each exclude file.
// An exclude file that cannot be read is a usage error. The system's separator separates
// folders in a pattern as it does in a path: on Windows "drafts\old\" is "drafts/old/".
std::optional<Text> ReadExcludes(const Invocation& run, std::vector<Text>& patterns) {
  patterns = run.excludes;
  for (const Text& file : run.excludeFiles) {
    try {
      const std::vector<Text> more = ParseExcludeLines(ReadWholeFile(file));
      patterns.insert(patterns.end(), more.begin(), more.end());
    } catch (const FileError& error) {
      return Text("cannot read the exclude file '") + file +
             "': " + std::strerror(error.error() != 0 ? error.error() : EIO);
    }
  }
  for (Text& pattern : patterns) pattern = SlashSeparated(pattern);
  return std::nullopt;
}

// Whether one of two resolved paths lies inside the other, or they are the same.
// The system's folder separator: "/", or "\" on Windows.
constexpr char kSeparator = kNativePathStyle == PathStyle::Windows ? '\\' : '/';

bool Overlap(const Text& a, const Text& b) {
  // A folder path ends at a whole character, so the byte after it starts the next one.
  auto inside = [](const Text& inner, const Text& outer) {
    if (inner == outer) return true;
    if (outer.empty() || inner.size() <= outer.size() || inner.compare(0, outer.size(), outer) != 0)
      return false;
    return outer.back() == kSeparator || inner[outer.size()] == kSeparator;  // a root, or a name
  };
  return inside(a, b) || inside(b, a);
}

// The folder that holds path (a resolved path); nothing for a root ("/", or "C:\").
std::optional<Text> ParentOf(const Text& path) {
  Text parent = ExtractFolderPart(path);
  if (parent.empty() || parent == path) return std::nullopt;
  // Its separator goes, unless it is the root's own.
  const bool root = parent.size() == 1 || (kNativePathStyle == PathStyle::Windows &&
                                           parent.size() >= 2 && parent[parent.size() - 2] == ':');
  if (!root && parent.back() == kSeparator) parent.pop_back();
  return parent;
}

// Checks the output folder against the folder: neither may lie inside the other. A usage
// error's text when they overlap.
std::optional<Text> CheckOutput(const Invocation& run) {
  const std::optional<Text> folder = ResolvedPath(run.folder);
  const std::optional<Text> target = ResolvedPath(*run.output);
  if (!folder || !target) return Text("cannot resolve the output folder '") + *run.output + "'";
  if (Overlap(*folder, *target)) {
    return Text("the output folder '") + *run.output +
           "' must lie neither inside FOLDER nor around it";
  }
  return std::nullopt;
}

// Whether the open folder is the folder open as folderTop or lies below it. Names are not
// enough: the same folder may be reached by two (a bind mount). True when it cannot be told.
bool LiesWithin(int folder, int folderTop) {
  FolderIdentity top;
  bool within = true;
  if (folderTop < 0 || IdentifyFolder(folderTop, top) != 0 ||
      FolderLiesWithin(folder, top, within) != 0) {
    return true;
  }
  return within;
}

// Whether the nearest folder of the output's path that exists (the output itself, or the
// folder that its making would start from) lies within the folder.
bool OutputStartsWithin(const Text& outputPath, int folderTop) {
  std::optional<Text> path = ResolvedPath(outputPath);
  if (!path) return true;
  for (;;) {
    FileHandle existing;
    if (OpenFolder(*path, existing) == 0) return LiesWithin(existing.get(), folderTop);
    path = ParentOf(*path);
    if (!path) return true;
  }
}

// Opens and locks the output folder, making it first when it is missing, and checks again
// that what was opened lies apart from the folder. A usage error's text when it cannot be had.
std::optional<Text> TakeOutput(const Invocation& run, int folderTop,
                               std::shared_ptr<FolderLock>& output, bool& created) {
  const Text overlap =
      Text("the output folder '") + *run.output + "' must lie neither inside FOLDER nor around it";
  // Nothing is made inside the folder.
  if (OutputStartsWithin(*run.output, folderTop)) return overlap;
  FileHandle made;
  if (const int error = OpenOrMakeFolder(*run.output, made, created)) {
    return Text("cannot make the output folder '") + *run.output + "': " + std::strerror(error);
  }
  made.Reset();
  FolderLock::State state;
  int error = 0;
  output = FolderLock::Take(*run.output, state, error);
  if (state == FolderLock::State::kBusy) {
    return Text("the output folder '") + *run.output + "' is being written by another operation";
  }
  if (!output) {
    return Text("cannot open the output folder '") + *run.output + "': " + std::strerror(error);
  }
  // What was opened is what was checked: a name swapped in between is caught here.
  const std::optional<Text> folder = ResolvedPath(run.folder);
  const std::optional<Text> opened = ResolvedPathOf(output->Descriptor());
  if (!folder || !opened || Overlap(*folder, *opened) ||
      LiesWithin(output->Descriptor(), folderTop) || LiesWithin(folderTop, output->Descriptor())) {
    output.reset();
    return overlap;
  }
  return std::nullopt;
}

int DryRun(const Invocation& run, const Console& console, const PipelineOptions& pipeline) {
  const bool backups = run.command == Command::Backups;
  int number = 0;
  if (!backups) {
    PlanFolderJob(run.folder, run.command == Command::EncodeFolder, run.includeSubfolders, pipeline,
                  [&](const PlannedPage& page) {
                    ++number;
                    Write(console.out,
                          run.json ? DryRunPageJson(number, page.path, page.output, page.skipped)
                                   : DryRunPageLine(number, page.path, page.output, page.skipped));
                  });
  } else {
    WalkFolder(
        run.folder, run.includeSubfolders, [](const Text& path) { return IsPageBackupFile(path); },
        [&](const WalkFile& file) {
          const Text& path = file.path;
          ++number;
          std::optional<Text> restoreTarget;
          if (run.restore) restoreTarget = LeftPart(path, path.size() - 4);
          Write(console.out, run.json ? DryRunJson(number, path, restoreTarget)
                                      : DryRunLine(number, path, restoreTarget));
        });
  }
  Summary summary{CommandText(run.command), true, number, 0, 0, kAllSucceeded};
  return Finish(console, run.json, summary) ? kAllSucceeded : kSomeFailed;
}

int RunFolderJob(const Invocation& run, const Console& console) {
  const bool backups = run.command == Command::Backups;
  PipelineOptions pipeline;
  pipeline.skipTreated = run.skipProtected || run.skipPlain;
  if (const auto error = ReadExcludes(run, pipeline.excludes)) return UsageError(console, *error);
  // The output folder is checked after the folder's checks; a job makes and locks it once
  // the folder is locked and counted.
  auto prepare = [&]() -> bool {
    if (!run.output) return true;
    pipeline.outputPath = NormalizeFolderPath(*run.output);
    if (const auto error = CheckOutput(run)) {
      UsageError(console, *error);
      return false;
    }
    return true;
  };
  std::shared_ptr<FolderLock> lock;
  if (const auto failure = CheckFolder(run, pipeline, lock, prepare)) {
    if (failure->text == nullptr) return kWrongUsage;  // said already
    return Report(console, *failure, kWrongUsage);
  }
  if (run.output && !run.dryRun) {
    if (const auto error =
            TakeOutput(run, lock ? lock->Descriptor() : -1, pipeline.output, pipeline.outputMade)) {
      return UsageError(console, *error);
    }
  }
  if (run.dryRun) return DryRun(run, console, pipeline);

  ConsoleSink sink(console, run.json, FileCount);
  const DateFormats formats = SystemDateFormats();
  if (backups) {
    RunBackupJob({run.folder, run.restore, run.remove, run.includeSubfolders, lock}, sink, formats);
  } else {
    const FolderJobOptions options{run.folder, run.makeBackups, run.includeSubfolders, lock,
                                   pipeline};
    if (run.command == Command::EncodeFolder) {
      RunEncodeJob(options, sink, formats);
    } else {
      RunDecodeJob(options, sink, formats);
    }
  }
  const int signal = StopSignal();
  const int status = signal != 0 ? 128 + signal : sink.failed() > 0 ? kSomeFailed : kAllSucceeded;
  const bool written = Finish(console, run.json,
                              Summary{CommandText(run.command), false, sink.rows(),
                                      sink.succeeded(), sink.failed(), status});
  if (signal != 0) {
    Write(console.err, Text("mirvane-cli: interrupted by ") + StopSignalName(signal) +
                           "; the files not yet reached were left as they were\n");
    return status;
  }
  return written ? status : kSomeFailed;
}

}  // namespace

int Run(const Invocation& run, const Console& console) {
  switch (run.command) {
    case Command::Help:
      Write(console.out, HelpText());
      return OutputWritten(console) ? kAllSucceeded : kSomeFailed;
    case Command::Version:
      Write(console.out, VersionText());
      return OutputWritten(console) ? kAllSucceeded : kSomeFailed;
    case Command::Encode:
    case Command::Decode:
      return RunFileTransform(run, console);
    case Command::EncodeFolder:
    case Command::DecodeFolder:
    case Command::Backups:
      return RunFolderJob(run, console);
  }
  return kWrongUsage;
}

int RunCommandLine(const std::vector<std::string>& arguments, CodePage localePage,
                   const Console& console) {
  const ParseResult parsed = ParseArguments(arguments);
  if (!parsed.error.empty()) {
    Write(console.err,
          "mirvane-cli: " + parsed.error + "\nTry 'mirvane-cli --help' for more information.\n");
    return kWrongUsage;
  }
  SetActiveCodePage(parsed.invocation.codePage.value_or(localePage));
  return Run(parsed.invocation, console);
}

}  // namespace mirvane::cli
