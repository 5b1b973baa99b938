/*
 * Turns a page file into its encoded or decoded form and writes the result to a target path. The
 * transforms share one path: the bytes are read or handed over, a codec function passed as a
 * pointer makes the result lines, and these are saved only when its outcome is ok. Exceptions from
 * reading and saving are caught here and turned into a PageOutcome, which the shorter overloads
 * drop, leaving their callers just the bool.
 */
#include "batch/PageFiles.h"

#include <exception>
#include <utility>

#include "files/Files.h"

namespace mirvane {

void LoadLineList(const Text& path, LineList& lines) {
  // Cleared before the read, so a file that cannot be read leaves an empty list, not the previous
  // lines.
  lines.clear();
  LoadLineListFromBytes(ReadWholeFile(path), lines);
}

void SaveLineList(const Text& path, const LineList& lines) {
  WriteFileAtomically(path, [&](const ByteSink& sink) { WriteLines(lines, sink); });
}

namespace {

// The outcome of an exception that left a transform's work.
PageOutcome OutcomeOf(std::exception_ptr failure, PageFailure fileFailure) {
  PageOutcome outcome;
  try {
    // Rethrown so that the catch clauses can sort it by type: a FileError keeps its error code and
    // text, and anything else goes to OutcomeOfFailure.
    std::rethrow_exception(failure);
  } catch (const FileError& error) {
    outcome.failure = fileFailure;
    outcome.error = error.error();
    outcome.detail = error.what();
  } catch (...) {
    outcome = OutcomeOfFailure(std::current_exception(), fileFailure);
  }
  return outcome;
}

// Saves the lines; a failure becomes the outcome, keeping its charset.
bool Save(const Text& targetPath, const LineList& lines, PageOutcome& outcome) {
  try {
    SaveLineList(targetPath, lines);
    return true;
  } catch (...) {
    // The assignment below replaces the whole outcome, so the charset that make stored is taken
    // out first and put back after it.
    Text charset = std::move(outcome.charset);
    outcome = OutcomeOf(std::current_exception(), PageFailure::kWriteFailed);
    outcome.charset = std::move(charset);
    return false;
  }
}

// Loads, makes the lines, saves; each step's failure becomes the outcome.
bool RunReportedJob(LineList& source, LineList& result, const Text& sourcePath,
                    const Text& targetPath, PageOutcome& outcome,
                    PageOutcome (*make)(Text, LineList&, LineList&)) {
  Text bytes;
  try {
    bytes = ReadWholeFile(sourcePath);
  } catch (...) {
    outcome = OutcomeOf(std::current_exception(), PageFailure::kReadFailed);
    return false;
  }
  // Runs outside the try above, so make has to report its failures in the outcome it returns. On a
  // refusal && stops before Save, and the target stays as it was.
  outcome = make(std::move(bytes), source, result);
  return outcome.ok() && Save(targetPath, result, outcome);
}

bool RunBytesJob(Text sourceBytes, LineList& source, LineList& result, const Text& targetPath,
                 PageOutcome (*make)(Text, LineList&, LineList&)) {
  PageOutcome outcome = make(std::move(sourceBytes), source, result);
  return outcome.ok() && Save(targetPath, result, outcome);
}

}  // namespace

bool EncodeHtmlFile(LineList& source, LineList& page, const Text& sourcePath,
                    const Text& targetPath, PageOutcome& outcome) {
  return RunReportedJob(source, page, sourcePath, targetPath, outcome, EncodePageLines);
}

bool DecodeHtmlFile(LineList& source, LineList& output, const Text& sourcePath,
                    const Text& targetPath, PageOutcome& outcome) {
  return RunReportedJob(source, output, sourcePath, targetPath, outcome, DecodePageLines);
}

bool EncodeHtmlFile(LineList& source, LineList& page, const Text& sourcePath,
                    const Text& targetPath) {
  PageOutcome outcome;
  return EncodeHtmlFile(source, page, sourcePath, targetPath, outcome);
}

bool DecodeHtmlFile(LineList& source, LineList& output, const Text& sourcePath,
                    const Text& targetPath) {
  PageOutcome outcome;
  return DecodeHtmlFile(source, output, sourcePath, targetPath, outcome);
}

bool EncodeHtmlBytes(Text sourceBytes, LineList& source, LineList& page, const Text& targetPath) {
  return RunBytesJob(std::move(sourceBytes), source, page, targetPath, EncodePageLines);
}

bool DecodeHtmlBytes(Text sourceBytes, LineList& source, LineList& output, const Text& targetPath) {
  return RunBytesJob(std::move(sourceBytes), source, output, targetPath, DecodePageLines);
}

}  // namespace mirvane
