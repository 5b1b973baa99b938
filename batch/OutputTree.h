#pragma once
// The folders of an output tree, for the encode and decode jobs with an output folder.
#include <map>
#include <optional>
#include <utility>
#include <system_error>
#include <vector>

#include "base/Types.h"
#include "files/FolderFiles.h"

namespace mirvane {

// The folders of an output tree, made as the walk enters the source's folders. Each is
// opened from the top one name at a time without following a link, so a link planted in an
// existing output folder cannot send a write elsewhere. A folder made here stays open to its
// owner alone while the job writes into it, and gets its source's mode when the job ends.
// Every folder that the walk entered gets its source's modification time at the end, once
// nothing more is written into it (as cp -a and rsync -t keep them).
//
// A backup folder is such a tree made on demand: Enter only notes the source folder's mode,
// and a folder is made when FolderFor first asks for it, so that only the folders that get a
// backup are made; each made gets its source's mode at the end as well (not its time).
class OutputTree {
 public:
  OutputTree(int top, bool topMade, bool onDemand = false)
      : top_(top), topMade_(topMade), onDemand_(onDemand) {}
  OutputTree(const OutputTree&) = delete;
  OutputTree& operator=(const OutputTree&) = delete;

  // The folder at relative (ending in the separator, empty for the top) is being walked.
  // An existing folder that its owner may not write (a read-only folder that an earlier run
  // made) is opened to the owner for the run and gets its own mode back at the end.
  // Empty, or why the folder cannot be had (its files then fail in their own rows).
  [[nodiscard]] std::error_code Enter(const Text& relative, int source);
  // The open output folder for relative, made as needed, or the error.
  [[nodiscard]] std::error_code FolderFor(const Text& relative, int& folder);
  // The same without making anything: ENOENT when a folder of relative is missing.
  [[nodiscard]] std::error_code FindFolder(const Text& relative, int& folder);
  // Gives every folder entered the modification time of its source, and every folder made
  // the mode of its source, the deepest first.
  void Finish();

 private:
  // A folder made (or opened) for the run, and what it gets at the end: the mode, and the
  // access ACL of its source, so that a group that the source's ACL keeps out is kept out.
  struct Made {
    Text relative;
    mode_t mode;
    Text acl;
  };

  // A folder entered, and the modification time of its source.
  struct Entered {
    Text relative;
    ExactTime modified;
  };

  [[nodiscard]] std::error_code Open(const Text& relative, bool& created, bool make = true);
  void KeepTimes();

  int top_;
  bool topMade_;
  bool onDemand_;
  // On demand: the source folders' modes and access ACLs, by their relative paths, for the
  // folders that get made.
  std::map<Text, std::pair<mode_t, Text>> sourceModes_;
  FolderIdentity sourceTop_;  // the folder the job reads
  bool sourceKnown_ = false;
  std::optional<mode_t> topMode_;  // the mode that a top made by the job gets at the end
  Text topAcl_;                    // and its source's access ACL
  FolderHold current_;             // held on currentRelative_ (none for the top)
  std::optional<Text> currentRelative_;
  std::error_code currentError_;
  std::vector<Made> made_;
  std::vector<Entered> entered_;
};

}  // namespace mirvane
