// The Folder and Backup tabs' handlers and the lock around a folder operation.
#include "ui/U_Main.h"

void TfrmMain::btnBrowseFloderClick() {}

void TfrmMain::btnEncodeFloderClick() {}

void TfrmMain::btnDecodeFloderClick() {}

void TfrmMain::btnBrowseBackupFloderClick() {}

void TfrmMain::btnOperationBackupFileClick() {}

void TfrmMain::BeginOperation() {}

void TfrmMain::EndOperation() {}
