#pragma once
// What a face (the Qt windows on Linux, the Win32 windows on Windows) does for the heart of the
// windows: the few things that need a toolkit. Everything else the windows do is decided here,
// in desk/, once for both faces. Texts are UTF-8; paths are the file system's bytes (Text), which
// a face shows with its own conversion.
#include <array>
#include <cstdint>

#include "base/Types.h"

namespace mirvane::desk {

enum class Icon { kInformation, kWarning };

// A modal message box owned by the main window, with one OK button.
struct Notice {
  Text text;     // UTF-8
  Text caption;  // "提示", "好消息" or "出错了"
  Icon icon = Icon::kInformation;
};

// The eighteen controls that a folder operation locks, in the order they are locked and
// unlocked. Edits are made read-only (they stay enabled, so their text can be copied); the
// others are disabled.
enum class Control : std::uint8_t {
  btnBrowseSource,
  btnBrowseTarget,
  btnEncodeFile,
  btnDecodeFile,
  edtSourceFile,
  edtTargetFile,
  btnEncodeFloder,
  btnDecodeFloder,
  btnBrowseFloder,
  chkBackupFile,
  chkContainSubFloder,
  edtSourceFloder,
  btnBrowseBackupFloder,
  btnOperationBackupFile,
  chkRestoreFile,
  chkDeleteFile,
  chkContainSubBackupFloder,
  edtBackupFloder,
};
inline constexpr std::array<Control, 18> kLockOrder{
    Control::btnBrowseSource,       Control::btnBrowseTarget,        Control::btnEncodeFile,
    Control::btnDecodeFile,         Control::edtSourceFile,          Control::edtTargetFile,
    Control::btnEncodeFloder,       Control::btnDecodeFloder,        Control::btnBrowseFloder,
    Control::chkBackupFile,         Control::chkContainSubFloder,    Control::edtSourceFloder,
    Control::btnBrowseBackupFloder, Control::btnOperationBackupFile, Control::chkRestoreFile,
    Control::chkDeleteFile,         Control::chkContainSubBackupFloder, Control::edtBackupFloder};
inline constexpr bool IsEdit(Control control) {
  return control == Control::edtSourceFile || control == Control::edtTargetFile ||
         control == Control::edtSourceFloder || control == Control::edtBackupFloder;
}

// The main window's face. Called on the UI thread only.
class MainFace {
 public:
  virtual ~MainFace() = default;
  // Shows the message modally and returns when it is closed.
  virtual void ShowMessage(const Notice& notice) = 0;
  // Locks or unlocks one control (see Control).
  virtual void SetLocked(Control control, bool locked) = 0;
  // Shows or hides the main window.
  virtual void ShowMainWindow(bool shown) = 0;
};

// The result window's face. Every call but Wake is made on the UI thread.
class ResultFace {
 public:
  virtual ~ResultFace() = default;
  virtual void ShowResultWindow(bool shown) = 0;
  virtual void ShowTitle(const Text& title) = 0;          // UTF-8; lblTitle, sized to its text
  virtual void ShowRootFolder(const Text& folder) = 0;    // a path as typed
  virtual void ShowCurrentFolder(const Text& folder) = 0; // a path, or empty
  // The gauge's values changed; the face redraws it when the percentage moved.
  virtual void ShowGauge(std::int32_t minValue, std::int32_t maxValue, std::int32_t progress) = 0;
  // The hidden flag edtAllSuccess: "no" or "yes".
  virtual void ShowFlag(const char* flag) = 0;
  // The list's rows changed: all removed (count 0), or rows appended or reordered; the face
  // reads them from the heart's ResultRows when it paints.
  virtual void RowsChanged() = 0;
  // Rows appended to a sorted list are about to move up to their places (RowsChanged follows
  // with the same count); a face that keeps a selection notes its rows' ArrivalIndex here.
  virtual void RowsMoving() {}
  // From any thread: asks the UI thread to call ResultDesk::Drain soon (a Qt timer of one
  // frame, a posted Win32 message). Calls may come in a burst; one drain after them suffices.
  virtual void Wake() = 0;
  // On the UI thread, from a drain that stopped with reports left: the drain goes on at the
  // next turn of the event loop, once input and painting are done, rather than a frame later
  // (a list that waits a frame between shares falls behind a quick job).
  virtual void DrainLater() { Wake(); }
};

}  // namespace mirvane::desk
