#include "cli/CliRun.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>

#include "batch/Exclude.h"
#include "batch/Fun.h"
#include "batch/JobStart.h"
#include "batch/Jobs.h"
#include "batch/OutputTarget.h"
#include "batch/PageFiles.h"
#include "batch/Paths.h"
#include "batch/ProgramCodePage.h"
#include "batch/SourceFile.h"
#include "batch/Reasons.h"
#include "batch/DateText.h"
#include "batch/Walk.h"
#include "cli/CliFormat.h"
#include "cli/Console.h"
#include "cli/ProgressBar.h"
#include "cli/StopSignals.h"
#include "codec/Escape.h"
#include "codec/LineFile.h"
#include "codec/ProtectedPage.h"

namespace mirvane::cli {
namespace {

void Write(std::FILE* stream, const Text& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

// Whether stream is a console that takes UTF-16.
bool IsConsole(const Console& console, std::FILE* stream) {
  return (stream == console.out && console.outConsole) ||
         (stream == console.err && console.errConsole);
}

// The code page that the program's own texts are made in for stream: UTF-8 for a console that
// takes UTF-16, else the console's.
CodePage TextPage(const Console& console, std::FILE* stream) {
  return IsConsole(console, stream) ? CodePage::Utf8 : console.page;
}

// Writes a text made in page: a console that takes UTF-16 gets it so, and shows every
// character; a pipe or a file gets its bytes as they are.
void Show(const Console& console, std::FILE* stream, const Text& text,
          CodePage page = ActiveCodePage()) {
  if (IsConsole(console, stream) && WriteToConsole(stream, ToWide(text, page))) return;
  Write(stream, text);
}

// Standard output as a run writes to it: a console that takes UTF-16 gets the texts so, a
// pipe or a file their bytes. Once a write fails nothing more is written and the error is
// kept, so that a reader that went away (EPIPE) is told apart from a full disk.
class Output {
 public:
  // bytes: what is written is bytes (a page), never converted for a console.
  explicit Output(const Console& console, bool bytes = false)
      : console_(console), stream_(console.out), bytes_(bytes) {}

  // Writes a text made in page (for a console; a pipe or a file gets its bytes as they are).
  void Write(std::string_view text, CodePage page = ActiveCodePage()) {
    if (text.empty()) return;
    wrote_ = true;
    if (error_ != 0) return;
    if (ToConsole() && WriteToConsole(stream_, ToWide(Text(text), page))) return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) Keep();
  }
  // Whether texts for this output are made in UTF-8 for a console.
  bool ToConsole() const { return !bytes_ && IsConsole(console_, stream_); }
  // Everything written so far has reached the system.
  bool Flush() {
    if (error_ == 0) {
      errno = 0;
      if (std::fflush(stream_) != 0 || std::ferror(stream_)) Keep();
    }
    return error_ == 0;
  }
  bool ReaderGone() const { return error_ == EPIPE; }
  int error() const { return error_; }
  // Whether anything was to be written (a quiet run writes nothing).
  bool Wrote() const { return wrote_; }

 private:
  void Keep() { error_ = errno != 0 ? errno : EIO; }

  const Console& console_;
  std::FILE* stream_;
  const bool bytes_;
  int error_ = 0;
  bool wrote_ = false;
};

// Whether a status is that of a run stopped by a signal (128 + its number), which says so
// itself.
bool StoppedStatus(int status) { return status > 128; }

// The status of a run once its output is flushed. A reader that went away (... | head) ends
// the run quietly, as it ends GNU tools, unless a file failed, which is then said on standard
// error. Any other failure to write is said and fails the run. A run stopped by a signal
// keeps its status, and its rows lost to a reader that the same Ctrl+C ended are not told
// apart from its stop; one that wrote nothing (-q) lost nothing.
int Finished(Output& out, const Console& console, int status) {
  if (out.Flush() || !out.Wrote()) return status;
  if (out.ReaderGone()) {
    if (status == kAllSucceeded) return kReaderGone;
    if (status == kSomeFailed) {
      Show(console, console.err,
           "mirvane-cli: a file failed; standard output was closed before all its "
           "rows were written\n");
    }
    return status;
  }
  Show(console, console.err,
       Text("mirvane-cli: cannot write to standard output: ") + std::strerror(out.error()) + "\n");
  return StoppedStatus(status) ? status : kSomeFailed;
}

int Report(const Console& console, const Message& message, int status) {
  const CodePage page = TextPage(console, console.err);
  Show(console, console.err, MessageLine(message, page), page);
  return status;
}

// The code page in which a line that holds a path's own bytes is made for standard error: the
// console's, or for a console that takes UTF-16 the active one, which the path is in and from
// which the whole line is converted.
CodePage PathLinePage(const Console& console) {
  return IsConsole(console, console.err) ? ActiveCodePage() : console.page;
}

// A failed file as a quiet run says it on standard error: its path, the row's remark and why.
// Made in PathLinePage.
Text FailureLine(const Console& console, const ResultRow& row) {
  const CodePage page = PathLinePage(console);
  Text line = "mirvane-cli: " + FieldText(row.path.empty() ? row.folder + row.name : row.path) +
              ": " + ConsoleText(row.status, page);
  if (!row.remark.empty()) line += " " + ConsoleText(row.remark, page);
  if (!row.reason.empty()) line += " (" + row.reason + ")";
  return line + "\n";
}

// Prints each row as it comes and keeps the progress bar on the terminal. The bar is drawn
// again at most every kBarInterval, and once more for the last file.
class ConsoleSink : public ReportSink {
 public:
  static constexpr std::chrono::milliseconds kBarInterval{100};

  ConsoleSink(const Console& console, Output& out, bool json, bool progress, int total,
              bool quiet = false)
      : console_(console),
        out_(out),
        json_(json),
        progress_(progress),
        total_(total),
        quiet_(quiet) {}

  void CurrentFolder(const Text& folder) override { folder_ = folder; }
  void ProgressStep() override { ++steps_; }
  void AddResultItem(const ResultRow& row) override {
    ++rows_;
    if (row.backedUp) ++backedUp_;
    const bool succeeded = row.status == StatusText(true);
    if (succeeded) {
      ++succeeded_;
    } else {
      ++failed_;
    }
    if (row.alreadyProtected) ++alreadyProtected_;
    if (quiet_) {
      // No rows: a failure alone is said, on standard error.
      if (!succeeded) {
        Show(console_, console_.err, FailureLine(console_, row), ActiveCodePage());
      }
      return;
    }
    // A row on the terminal that shows the bar goes where the bar was.
    if (console_.outTerminal) EraseBar();
    if (json_) {
      out_.Write(RowJson(rows_, row), CodePage::Utf8);
    } else if (out_.ToConsole()) {
      out_.Write(RowLine(rows_, row, CodePage::Utf8, CodePage::Utf8), CodePage::Utf8);
    } else {
      out_.Write(RowLine(rows_, row, console_.page));
    }
    if (progress_) out_.Flush();
    DrawBar(steps_ >= total_);
  }
  void EndOperation() override { EraseBar(); }

  int rows() const { return rows_; }
  int succeeded() const { return succeeded_; }
  int failed() const { return failed_; }
  int alreadyProtected() const { return alreadyProtected_; }
  int backedUp() const { return backedUp_; }  // rows whose page's backup stands

 private:
  // Draws the bar when the interval has passed since it was drawn last, or when forced.
  void DrawBar(bool force) {
    if (!progress_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && drawn_ && now - lastDrawn_ < kBarInterval) return;
    drawn_ = true;
    lastDrawn_ = now;
    Show(console_, console_.err,
         BarDrawing(ProgressBarText(steps_, total_, folder_, console_.width), console_.escapes,
                    barColumns_));
    std::fflush(console_.err);
    barShown_ = true;
  }
  void EraseBar() {
    if (!barShown_) return;
    Show(console_, console_.err, BarErasing(console_.escapes, barColumns_));
    std::fflush(console_.err);
    barShown_ = false;
  }

  const Console& console_;
  Output& out_;
  const bool json_;
  const bool progress_;
  const int total_;
  Text folder_;
  int steps_ = 0;
  int rows_ = 0;
  int succeeded_ = 0;
  int failed_ = 0;
  int alreadyProtected_ = 0;
  int backedUp_ = 0;
  const bool quiet_;
  bool barShown_ = false;
  int barColumns_ = 0;  // of the bar drawn last, where spaces erase it
  bool drawn_ = false;  // the bar was drawn once, at lastDrawn_
  std::chrono::steady_clock::time_point lastDrawn_;
};

// A stream (standard input, a pipe) read whole. Throws FileError when it cannot be read, with
// the system's words, and std::bad_alloc when its bytes do not fit in memory.
Text ReadStream(std::FILE* in, const char* name) {
  Text bytes;
  char buffer[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, in);
    bytes.append(buffer, got);
    if (got < sizeof buffer) break;
  }
  if (std::ferror(in)) {
    const int error = errno != 0 ? errno : EIO;
    throw FileError(std::string("cannot read ") + name + ": " + std::strerror(error), error);
  }
  return bytes;
}

// A named pipe (or a shell's process substitution) read whole, as standard input is.
Text ReadPipe(const Text& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    const int error = errno != 0 ? errno : EIO;
    throw FileError("cannot open \"" + path + "\": " + std::strerror(error), error);
  }
  try {
    Text bytes = ReadStream(in, ("\"" + path + "\"").c_str());
    std::fclose(in);
    return bytes;
  } catch (...) {
    std::fclose(in);
    throw;
  }
}

// Why a single-file transform failed, as the failed rows of the folder jobs say it: the
// window's message, then the reason in Chinese, and both in English.
int TransformFailed(const Console& console, bool encode, const PageOutcome& outcome) {
  const Message& message = encode ? kEncodeFailed : kDecodeFailed;
  const FailureReason reason = ReasonOfOutcome(outcome);
  const ReasonText& text = TextOf(reason);
  Text meaning = message.meaning;
  if (reason != FailureReason::kNone) {
    meaning += ": ";
    // The system's words for a read or a write, where the outcome has them, and the charset
    // that cannot be served.
    const bool detailed = reason == FailureReason::kOther ||
                          reason == FailureReason::kUnservedCharset ||
                          outcome.failure == PageFailure::kReadFailed ||
                          outcome.failure == PageFailure::kWriteFailed;
    meaning += detailed && !outcome.detail.empty() ? outcome.detail.c_str() : text.meaning;
  }
  const CodePage page = TextPage(console, console.err);
  // An error the program has no words of its own for is no unknown one when the system
  // named it: its words alone then say what happened.
  const bool named = reason == FailureReason::kOther && !outcome.detail.empty();
  Show(console, console.err,
       "mirvane-cli: " + ConsoleText(message.text, page) +
           (*text.remark != '\0' && !named ? " " + ConsoleText(text.remark, page) : Text()) +
           " (" + meaning +
           ")\n",
       page);
  return kSomeFailed;
}

// A target whose folder is missing, said as a failed transform with its own remark.
int TargetFolderFailed(const Console& console, bool encode, int status) {
  const Message& message = encode ? kEncodeFailed : kDecodeFailed;
  const CodePage page = TextPage(console, console.err);
  Show(console, console.err,
       "mirvane-cli: " + ConsoleText(message.text, page) + " " +
           ConsoleText(kTargetFolderMissing.text, page) + " (" + message.meaning + ": " +
           kTargetFolderMissing.meaning + ")\n",
       page);
  return status;
}

int TransformOneFile(const Invocation& run, const Console& console) {
  const bool encode = run.command == Command::Encode;
  const bool fromInput = run.source == kStandardInput;
  // A named pipe is read as a stream, as standard input is: that is what a shell's process
  // substitution (mirvane-cli encode <(curl ...) page.htm) and a FIFO fed by another program
  // give, and what reading a file from them means to a user.
  int sourceError = 0;
  const PathKind kind = fromInput ? PathKind::kPipe : KindOfSource(run.source, sourceError);
  const bool streamed = kind == PathKind::kPipe;
  PageOutcome outcome;
  switch (kind) {
    case PathKind::kFile:
    case PathKind::kPipe:
      break;
    case PathKind::kFolder:
      return Report(console, Message{kSourceMissing.text, "the source is a folder, not a file"},
                    kWrongUsage);
    case PathKind::kOther:
      return Report(console,
                    Message{kSourceMissing.text, "the source is a device or a socket, not a file"},
                    kWrongUsage);
    case PathKind::kNone:
      if (sourceError == ENOENT || sourceError == ENOTDIR) {
        return Report(console, kSourceMissing, kWrongUsage);
      }
      // It may well exist: the system says why it cannot be looked at.
      outcome.failure = PageFailure::kReadFailed;
      outcome.error = sourceError;
      outcome.detail = "cannot open \"" + run.source + "\": " + std::strerror(sourceError);
      return TransformFailed(console, encode, outcome);
  }
  // Told before the source is read (standard input is not taken for nothing), as a missing
  // source is.
  const bool toFile = run.target != kStandardOutput;
  if (toFile && TargetFolderMissing(run.target)) {
    return TargetFolderFailed(console, encode, kWrongUsage);
  }
  // A write that failed for want of the target's folder (removed meanwhile) says so too.
  const auto writeFailed = [&](const PageOutcome& failed) {
    if (failed.failure == PageFailure::kWriteFailed &&
        (failed.error == ENOENT || failed.error == ENOTDIR) && TargetFolderMissing(run.target)) {
      return TargetFolderFailed(console, encode, kSomeFailed);
    }
    return TransformFailed(console, encode, failed);
  };
  LineList source;
  LineList output;
  if (streamed || run.target == kStandardOutput) {
    Text bytes;
    try {
      bytes = fromInput  ? ReadStream(console.in, "standard input")
              : streamed ? ReadPipe(run.source)
                         : ReadSourceFile(run.source);
    } catch (const FileError& error) {
      outcome.failure = PageFailure::kReadFailed;
      outcome.error = error.error() != 0 ? error.error() : EIO;
      outcome.detail = error.what();
      return TransformFailed(console, encode, outcome);
    } catch (const std::bad_alloc&) {
      outcome.failure = PageFailure::kOutOfMemory;
      return TransformFailed(console, encode, outcome);
    }
    outcome = encode ? EncodePageLines(std::move(bytes), source, output)
                     : DecodePageLines(std::move(bytes), source, output);
    if (!outcome.ok()) return TransformFailed(console, encode, outcome);
    if (run.target == kStandardOutput) {
      // The same lines that the transform saves, each followed by CR LF.
      Output out(console, true);
      for (const Text& line : output) {
        out.Write(line);
        out.Write("\r\n");
      }
      const int status = Finished(out, console, kAllSucceeded);
      if (status != kAllSucceeded) return status;
    } else {
      try {
        SaveLineList(run.target, output);
      } catch (const FileError& error) {
        outcome.failure = PageFailure::kWriteFailed;
        outcome.error = error.error() != 0 ? error.error() : EIO;
        return writeFailed(outcome);
      }
    }
  } else {
    const bool done = encode ? EncodeHtmlFile(source, output, run.source, run.target, outcome)
                             : DecodeHtmlFile(source, output, run.source, run.target, outcome);
    if (!done) return writeFailed(outcome);
  }
  // Success is quiet, as for other tools, unless asked for.
  if (run.verbose) Report(console, encode ? kEncoded : kDecoded, kAllSucceeded);
  return kAllSucceeded;
}

int RunFileTransform(const Invocation& run, const Console& console) {
  const int status = TransformOneFile(run, console);
  // A stop asked for while the file was written let it be finished first.
  if (const int signal = StopSignal()) {
    Show(console, console.err,
         Text("mirvane-cli: interrupted by ") + StopSignalName(signal) + "\n");
    return 128 + signal;
  }
  return status;
}

// Whether the progress bar and the closing summary are shown: on a terminal unless --quiet,
// and the summary always with --verbose.
bool ShowsProgress(const Invocation& run, const Console& console) {
  return console.progress && !run.quiet;
}

// Writes the summary, and gives the run's status once standard output is flushed.
int Finish(const Invocation& run, const Console& console, Output& out, const Summary& summary) {
  if (run.json && !run.quiet) out.Write(SummaryJson(summary), CodePage::Utf8);
  const int status = Finished(out, console, summary.exitStatus);
  if (ShowsProgress(run, console) || run.verbose) {
    Show(console, console.err, SummaryLine(summary), CodePage::Utf8);
  } else if (!run.quiet && summary.alreadyProtected > 0) {
    // Pages protected twice are told even where no summary is shown.
    Show(console, console.err, "mirvane-cli: warning: " + AlreadyProtectedNote(summary) + "\n",
         CodePage::Utf8);
  }
  return status;
}

// How the usage errors name the folder of --backup-dir.
constexpr char kBackupFolderRole[] = "backup folder";

// A usage error of the pipeline options: said on standard error, exit status 2.
int UsageError(const Console& console, const Text& text) {
  Show(console, console.err, "mirvane-cli: " + text + "\n");
  return kWrongUsage;
}

// Reads the command line's exclusions: the patterns given, then those of each exclude file.
// An exclude file that cannot be read is a usage error. The system's separator separates
// folders in a pattern as it does in a path: on Windows "drafts\old\" is "drafts/old/".
std::optional<Text> ReadExcludes(const Invocation& run, std::vector<Text>& patterns) {
  patterns = run.excludes;
  for (const Text& file : run.excludeFiles) {
    try {
      const std::vector<Text> more = ParseExcludeLines(ReadSourceFile(file));
      patterns.insert(patterns.end(), more.begin(), more.end());
    } catch (const FileError& error) {
      return Text("cannot read the exclude file '") + file +
             "': " + std::strerror(error.error() != 0 ? error.error() : EIO);
    }
  }
  for (Text& pattern : patterns) pattern = SlashSeparated(pattern);
  return std::nullopt;
}

// Names on standard error each pattern of --exclude and the exclude files that matched no path.
void WarnUnmatched(const Invocation& run, const Console& console,
                   const PipelineOptions& pipeline) {
  if (run.quiet || !pipeline.excludeUse) return;
  for (std::size_t i = 0; i < pipeline.excludes.size(); ++i) {
    if (pipeline.excludeUse->matched[i].load()) continue;
    Show(console, console.err,
         "mirvane-cli: warning: the exclude pattern '" + pipeline.excludes[i] +
             "' matched nothing\n");
  }
}

// Says on standard error what a run with an output folder left out of it, or copied so that
// it does not reach what it reached in FOLDER: the subfolders of a run without --recursive
// (once, as a count), and each link made again that leads out of FOLDER or to nothing.
void WarnOutputNotes(const Invocation& run, const Console& console,
                     const PipelineOptions& pipeline) {
  if (run.quiet || !pipeline.notes) return;
  const OutputNotes& notes = *pipeline.notes;
  if (notes.subfoldersLeftOut > 0) {
    const int count = notes.subfoldersLeftOut;
    Show(console, console.err,
         "mirvane-cli: " + std::to_string(count) +
             (count == 1 ? " subfolder was" : " subfolders were") +
             " left out (not recursive: add -r)\n");
  }
  const CodePage page = PathLinePage(console);
  for (const OutputNotes::Link& link : notes.linksOut) {
    Text line = "mirvane-cli: warning: the link '" + FieldText(link.path, page) + "' -> '" +
                FieldText(link.target, page) + "' ";
    if (link.dangling) {
      line += "leads to nothing: its copy leads nowhere either\n";
    } else {
      line += "leads out of FOLDER: its copy does not reach what it points to "
              "(--copy-unsafe-links copies that)\n";
    }
    Show(console, console.err, line, ActiveCodePage());
  }
}

int DryRun(const Invocation& run, const Console& console, const PipelineOptions& pipeline) {
  const bool backups = run.command == Command::Backups;
  Output out(console);
  // Counted as the run's summary counts its rows.
  int number = 0;
  int failures = 0;
  int unwalked = 0;
  int alreadyProtected = 0;
  // A folder that the job could not walk is said on standard error, and the exit status
  // says that the job would fail.
  int status = kAllSucceeded;
  const CodePage errorPage = TextPage(console, console.err);
  const auto failed = [&](const WalkFailure& failure) {
    const ReasonText& text = TextOf(ReasonOfFileError(failure.error));
    Show(console, console.err,
         "mirvane-cli: cannot walk '" + FieldText(failure.path, errorPage) +
             "': " + ConsoleText(text.remark, errorPage) + " (" + text.meaning + ")\n",
         errorPage);
    status = kSomeFailed;
    ++unwalked;
  };
  // Each entry as the job would treat it: a failure that the job would report fails the run.
  const auto write = [&](const PlannedPage& planned, const Text& target,
                         const std::optional<Text>& restoreTarget) {
    ++number;
    if (planned.failed()) {
      status = kSomeFailed;
      ++failures;
    }
    if (planned.row.alreadyProtected) ++alreadyProtected;
    if (run.quiet) {
      // No rows: a failure alone is said, on standard error.
      if (planned.failed()) {
        Show(console, console.err,
             "mirvane-cli: " + DryRunLine(number, planned, target, PathLinePage(console)),
             ActiveCodePage());
      }
      return;
    }
    if (run.json) {
      out.Write(DryRunJson(number, planned, restoreTarget), CodePage::Utf8);
    } else {
      out.Write(DryRunLine(number, planned, target, console.page));
    }
  };
  const DateFormats formats = SystemDateFormats();
  if (!backups) {
    const FolderJobOptions options{run.folder, run.makeBackups, run.includeSubfolders, nullptr,
                                   pipeline};
    PlanFolderJob(
        options, run.command == Command::EncodeFolder,
        [&](const PlannedPage& page) { write(page, page.output, std::nullopt); }, failed, formats);
  } else {
    // The backups of a backup folder restore over the folder's pages at the same paths.
    const Text& walked = run.backupDir ? *run.backupDir : run.folder;
    const std::size_t walkedLength = NormalizeFolderPath(walked).size();
    PlanBackupJob(
        {walked, run.restore, run.remove, run.includeSubfolders, nullptr, run.skipLinks,
         run.extensions},
        [&](const PlannedPage& backup) {
          const Text& path = backup.path;
          std::optional<Text> restoreTarget;
          if (run.restore && !backup.failed() && !backup.row.skipped) {
            restoreTarget = LeftPart(path, path.size() - 4);
            if (run.backupDir) {
              restoreTarget = NormalizeFolderPath(run.folder) +
                              restoreTarget->substr(std::min(walkedLength, restoreTarget->size()));
            }
          }
          write(backup, restoreTarget.value_or(Text()), restoreTarget);
        },
        failed, formats);
  }
  // A folder that could not be walked is a failed row of the run.
  const Summary summary{CommandText(run.command), true, number + unwalked, number - failures,
                        failures + unwalked, status, alreadyProtected};
  return Finish(run, console, out, summary);
}

int RunFolderJob(const Invocation& run, const Console& console) {
  const bool backups = run.command == Command::Backups;
  PipelineOptions pipeline;
  pipeline.skipTreated = run.skipProtected || run.skipPlain;
  pipeline.skipLinks = run.skipLinks;
  if (const auto error = ReadExcludes(run, pipeline.excludes)) return UsageError(console, *error);
  pipeline.excludeUse = std::make_shared<ExcludeUse>(pipeline.excludes.size());
  pipeline.extensions = run.extensions;
  pipeline.copyUnsafeLinks = run.copyUnsafeLinks;
  if (run.output) pipeline.notes = std::make_shared<OutputNotes>();
  // The output folder is checked after the folder's checks; a job makes and locks it once
  // the folder is locked and counted.
  auto prepare = [&]() -> bool {
    if (run.backupDir) {
      // The backup folder lies outside the served tree, as an output folder does; the backups
      // of a backup job are already there.
      std::optional<Text> error;
      if (backups) error = CheckExistingFolder(*run.backupDir, kBackupFolderRole);
      if (!error) error = CheckOutput(run.folder, *run.backupDir, kBackupFolderRole);
      if (!error && OutputOverlapsFolderPath(*run.backupDir, run.folder)) {
        error = Text("the backup folder '") + *run.backupDir +
                "' must lie neither inside FOLDER nor around it";
      }
      if (error) {
        UsageError(console, *error);
        return false;
      }
    }
    if (!run.output) return true;
    pipeline.outputPath = NormalizeFolderPath(*run.output);
    if (const auto error = CheckOutput(run.folder, *run.output)) {
      UsageError(console, *error);
      return false;
    }
    // The names may hide what the folders are: a dry run is refused as the job would be.
    if (OutputOverlapsFolderPath(*run.output, run.folder)) {
      UsageError(console, Text("the output folder '") + *run.output +
                              "' must lie neither inside FOLDER nor around it");
      return false;
    }
    return true;
  };
  FolderJobStart start;
  start.kind = run.command == Command::Backups        ? FolderJobKind::kBackups
               : run.command == Command::EncodeFolder ? FolderJobKind::kEncode
                                                      : FolderJobKind::kDecode;
  start.folder = run.folder;
  start.includeSubfolders = run.includeSubfolders;
  start.restore = run.restore;
  start.remove = run.remove;
  start.hold = !run.dryRun;
  if (backups && run.backupDir) start.backupFolder = *run.backupDir;
  start.pipeline = &pipeline;
  start.prepare = prepare;
  const StartedJob started = StartFolderJob(start);
  const std::shared_ptr<FolderLock>& lock = started.lock;
  switch (started.check) {
    case StartCheck::kReady:
      break;
    case StartCheck::kRefusedByCaller:
      return kWrongUsage;  // said already
    case StartCheck::kNotAFolder:
      return Report(console, kPathNotAFolder, kWrongUsage);
    case StartCheck::kNoHtmlFound:
    case StartCheck::kNoBackupFound:
      if (started.emptyTree) {
        // Nothing to do is done: said, and no failure, as find or rm -f would have it.
        if (!run.quiet) {
          Report(console, started.check == StartCheck::kNoHtmlFound ? kNoHtmlToDo : kNoBackupToDo,
                 kAllSucceeded);
        }
        return kAllSucceeded;
      }
      // Nothing could be counted in a folder that could not be read.
      return Report(console, kFolderUnreadable, kWrongUsage);
    case StartCheck::kCannotHoldFolder:
      Write(console.err, "mirvane-cli: cannot hold the folder '" + run.folder +
                             "': " + started.error.message() + "\n");
      return kSomeFailed;
    default:
      return Report(console, MessageOf(started.check), kWrongUsage);
  }
  if (run.output && !run.dryRun) {
    if (const auto error =
            TakeOutput(run.folder, *run.output, lock ? lock->Descriptor() : -1, pipeline.output,
                       pipeline.outputMade)) {
      return UsageError(console, *error);
    }
  }
  // The backup folder is held as the folder is: two jobs never work in it at once. Made for
  // the backups of encode-folder and decode-folder when it is missing.
  std::shared_ptr<FolderLock> backupFolder;
  if (run.backupDir && !run.dryRun) {
    bool made = false;
    if (const auto error = TakeOutput(run.folder, *run.backupDir, lock ? lock->Descriptor() : -1,
                                      backupFolder, made, kBackupFolderRole, !backups)) {
      return UsageError(console, *error);
    }
    pipeline.backupFolder = backupFolder;
    pipeline.backupFolderMade = made;
  }
  if (run.dryRun) {
    const int status = DryRun(run, console, pipeline);
    WarnUnmatched(run, console, pipeline);
    return status;
  }

  Output out(console);
  ConsoleSink sink(console, out, run.json, ShowsProgress(run, console), started.count,
                   run.quiet);
  const DateFormats formats = SystemDateFormats();
  if (backups && backupFolder) {
    // The backups are walked in the backup folder, and restored into the folder's pages.
    RunBackupJob({*run.backupDir, run.restore, run.remove, run.includeSubfolders, backupFolder,
                  run.skipLinks, run.extensions, lock},
                 sink, formats);
  } else if (backups) {
    RunBackupJob({run.folder, run.restore, run.remove, run.includeSubfolders, lock, run.skipLinks,
                  run.extensions},
                 sink, formats);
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
  if (signal == 0) {
    WarnUnmatched(run, console, pipeline);
    WarnOutputNotes(run, console, pipeline);
  }
  const int status = signal != 0 ? 128 + signal : sink.failed() > 0 ? kSomeFailed : kAllSucceeded;
  Summary summary{CommandText(run.command), false, sink.rows(), sink.succeeded(), sink.failed(),
                  status, sink.alreadyProtected()};
  // Backups left beside the pages can be fetched by the site's visitors: said once, after the
  // summary.
  if (!backups && !run.backupDir) summary.backupsBesidePages = sink.backedUp();
  const int finished = Finish(run, console, out, summary);
  if (summary.backupsBesidePages > 0 && !run.quiet) {
    Report(console, kBackupsBesidePages, kAllSucceeded);
  }
  if (signal != 0) {
    Show(console, console.err,
         Text("mirvane-cli: interrupted by ") + StopSignalName(signal) +
             "; the files not yet reached were left as they were\n");
    return status;
  }
  return finished;
}

}  // namespace

int Run(const Invocation& run, const Console& console) {
  switch (run.command) {
    case Command::Help:
    case Command::Version: {
      Output out(console);
      out.Write(run.command == Command::Help ? HelpText() : VersionText(), CodePage::Utf8);
      return Finished(out, console, kAllSucceeded);
    }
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
    Show(console, console.err,
         "mirvane-cli: " + parsed.error + "\nTry 'mirvane-cli --help' for more information.\n",
         localePage);
    return kWrongUsage;
  }
  SetProgramCodePage(parsed.invocation.codePage.value_or(localePage));
  return Run(parsed.invocation, console);
}

}  // namespace mirvane::cli
