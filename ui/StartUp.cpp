/*
 * Creates and deletes the two global windows; the pointers are nulled after deletion, so repeating
 * DestroyWindows() does nothing.
 */
#include "ui/StartUp.h"

#include "ui/U_Main.h"
#include "ui/U_Result.h"

namespace mirvane {

void CreateWindows() {
  frmMain = new TfrmMain;
  frmResult = new TfrmResult;
  frmResult->setAttribute(Qt::WA_QuitOnClose, false);
  frmResult->hide();
}

void DestroyWindows() {
  delete frmResult;
  frmResult = nullptr;
  delete frmMain;
  frmMain = nullptr;
}

}  // namespace mirvane
