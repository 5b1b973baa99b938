#pragma once
// The property that no order of the folder operations loses a page's original: random
// sequences of encodes and decodes (with and without backups, of the folder or the tree),
// restores and deletions of the backups and dry runs, on a small site, each page checked after
// every step. The jobs' tests and the command line's tests run it, each through their own way
// of running a step.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/Types.h"
#include "codec/ProtectedPage.h"
#include "tests/support/Files.h"

namespace mirvane::test {

enum class SiteOp { kEncode, kDecode, kRestore, kDelete, kRestoreDelete };

struct SiteStep {
  SiteOp op = SiteOp::kEncode;
  bool backups = false;  // encode and decode
  bool recursive = false;
  bool dryRun = false;

  bool Rewrites() const { return op == SiteOp::kEncode || op == SiteOp::kDecode; }
  std::string Describe() const {
    static const char* const kNames[] = {"encode", "decode", "restore", "delete",
                                         "restore+delete"};
    std::string text = kNames[static_cast<int>(op)];
    if (Rewrites()) text += backups ? " -b" : "";
    if (recursive) text += " -r";
    if (dryRun) text += " -n";
    return text;
  }
};

// The site's pages, relative with "/", and their original bytes: GBK with and without its
// <meta>, UTF-8 with and without a byte-order mark, one page in a subfolder and one deeper.
// Their lines end in CR LF, as a decode writes them, so that a decode gives back the very
// bytes that its encode took.
inline const std::map<Text, Text>& SitePages() {
  static const std::map<Text, Text> pages = {
      {"index.htm", "<html><body>\xd6\xd0\xce\xc4 index\r\n</body></html>\r\n"},
      {"about.html",
       "<html><head><meta charset=\"utf-8\"></head>\r\n<p>\xe4\xb8\xad\xe6\x96\x87</p>\r\n"
       "</html>\r\n"},
      {"sub/page.htm",
       "<html><head><meta charset=gbk><title>\xd2\xb3</title></head>\r\n<p>sub</p>\r\n"},
      {"sub/deep/mark.html", "\xef\xbb\xbf<p>\xe6\xa0\x87\xe8\xae\xb0</p>\r\n"},
  };
  return pages;
}

// The seeds of a run: first to last, or where each step costs much more (under Wine, under the
// sanitizers) only the few given, which the faults this property was written for were found by.
inline std::vector<std::uint32_t> PropertySeeds(std::uint32_t first, std::uint32_t last,
                                                std::vector<std::uint32_t> few) {
#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  (void)first;
  (void)last;
  return few;
#else
  (void)few;
  std::vector<std::uint32_t> seeds;
  for (std::uint32_t seed = first; seed <= last; ++seed) seeds.push_back(seed);
  return seeds;
#endif
}

// A sequence of count steps drawn from the seed.
inline std::vector<SiteStep> RandomSteps(std::uint32_t seed, int count) {
  std::mt19937 random(seed);
  auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(random) < percent;
  };
  std::vector<SiteStep> steps;
  for (int i = 0; i < count; ++i) {
    SiteStep step;
    const int pick = std::uniform_int_distribution<int>(0, 99)(random);
    step.op = pick < 35   ? SiteOp::kEncode
              : pick < 70 ? SiteOp::kDecode
              : pick < 82 ? SiteOp::kRestore
              : pick < 90 ? SiteOp::kDelete
                          : SiteOp::kRestoreDelete;
    step.backups = step.Rewrites() && chance(65);
    step.recursive = chance(70);
    step.dryRun = chance(12);
    steps.push_back(step);
  }
  return steps;
}

// Every regular file below the folder, by its path, with its bytes.
inline std::map<Text, Text> TreeBytes(const Text& folder) {
  std::map<Text, Text> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(FsPath(folder))) {
    if (entry.is_regular_file()) files[BytesOf(entry.path())] = ReadBytes(BytesOf(entry.path()));
  }
  return files;
}

// How many times the bytes are wrapped: 0 for a plain page, one more for each protected page
// whose payload decodes to the next.
inline int ProtectionLayers(Text bytes) {
  int layers = 0;
  while (IsProtectedPage(bytes) && layers < 16) {
    ++layers;
    LineList source, inner;
    if (!DecodePageLines(std::move(bytes), source, inner).ok()) break;
    bytes = inner.front();
  }
  return layers;
}

// Writes the site into folder, runs the steps one by one with run, and checks after each:
// a dry run changes no file (below folder, nor below the other folders given); any other
// step leaves each page's original bytes in the page or in its backup (at backupOf of its
// relative path), unless the step rewrote the pages without backups or deleted the backups
// (from then on that page is no longer watched). Empty, or the failure with the sequence
// that led to it. changed counts the steps that changed a file.
inline std::string CheckOriginalsKept(const Text& folder, std::uint32_t seed,
                                      const std::vector<SiteStep>& steps,
                                      const std::function<Text(const Text&)>& backupOf,
                                      const std::function<void(const SiteStep&)>& run,
                                      const std::vector<Text>& others, int& changed) {
  for (const auto& [relative, bytes] : SitePages()) {
    const Text path = folder + NativePath(relative);
    std::filesystem::create_directories(FsPath(path).parent_path());
    WriteBytes(path, bytes);
  }
  auto snapshot = [&] {
    std::map<Text, Text> files = TreeBytes(folder);
    for (const Text& other : others) files.merge(TreeBytes(other));
    return files;
  };
  auto readOr = [](const Text& path) { return Exists(path) ? ReadBytes(path) : Text("\x01none"); };
  std::map<Text, bool> watched;
  for (const auto& [relative, bytes] : SitePages()) watched[relative] = true;
  std::ostringstream done;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const SiteStep& step = steps[i];
    done << "\n  " << i + 1 << ". " << step.Describe();
    const std::map<Text, Text> before = snapshot();
    run(step);
    const std::map<Text, Text> after = snapshot();
    if (after != before) ++changed;
    if (step.dryRun) {
      if (after != before) return "seed " + std::to_string(seed) + ": the dry run changed files" + done.str();
      continue;
    }
    for (auto& [relative, watching] : watched) {
      if (!watching) continue;
      const Text& original = SitePages().at(relative);
      const Text page = readOr(folder + NativePath(relative));
      const Text backup = readOr(backupOf(relative));
      if (page == original || backup == original) continue;
      if ((step.Rewrites() && !step.backups) || step.op == SiteOp::kDelete) {
        watching = false;  // the user's own choice: no copy was asked for, or kept
        continue;
      }
      std::ostringstream failure;
      failure << "seed " << seed << ": the original of " << relative
              << " is in neither the page (" << ProtectionLayers(page)
              << " protection layers) nor its backup ("
              << (backup == "\x01none" ? std::string("none")
                                       : std::to_string(ProtectionLayers(backup)) + " layers")
              << ") after the steps:" << done.str();
      return failure.str();
    }
  }
  return {};
}

}  // namespace mirvane::test
