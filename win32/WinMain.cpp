// Start-up of mirvane.exe: the code page, the main window, the result window (hidden), the heart
// of the windows between them, and the message loop until the main window is closed.
//   mirvane.exe [--test-state=PATH]  with the test mode, writes the windows' state to PATH.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "batch/ProgramCodePage.h"
#include "batch/DateText.h"
#include "codec/CharsetDetect.h"
#include "codec/CodePage.h"
#include "desk/MainDesk.h"
#include "desk/ResultDesk.h"
#include "win32/Form.h"
#include "win32/MainWindow.h"
#include "win32/ResultWindow.h"
#include "win32/Resources.h"
#include "win32/TGauge.h"
#include "win32/TestState.h"
#include "win32/WideText.h"

namespace {

std::wstring TestStatePath() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::wstring path;
  const std::wstring option = L"--test-state=";
  for (int i = 1; arguments && i < count; ++i) {
    const std::wstring argument = arguments[i];
    if (argument.compare(0, option.size(), option) == 0) path = argument.substr(option.size());
  }
  if (arguments) LocalFree(arguments);
  return path;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  using namespace mirvane::win32;
  // Paths are the active code page's bytes, as the file services take them.
  mirvane::SetProgramCodePage(mirvane::CodePageFromLocale());
  // The charset an undeclared page falls back to when its bytes tell too little.
  mirvane::SetLocaleLegacyCharset(mirvane::LegacyCharsetFromLocale());
  // The folder picker's new style and the shell need a single-threaded apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_TAB_CLASSES |
                                                     ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  RegisterPanelClass(instance);
  RegisterGaugeClass(instance);
  MainWindow::RegisterClass(instance);
  ResultWindow::RegisterClass(instance);

  int status = 1;
  {
    MainWindow main;
    ResultWindow result;
    if (!main.Create() || !result.Create(&main)) {
      MessageBoxW(nullptr, Str(IDS_NO_WINDOWS).c_str(), Str(IDS_ERROR).c_str(),
                  MB_OK | MB_ICONWARNING);
      return 1;
    }
    mirvane::desk::ResultDesk resultDesk(result, &U16OfPath);
    mirvane::desk::MainDesk mainDesk(main, resultDesk, mirvane::SystemDateFormats());
    result.SetDesk(&resultDesk);
    main.SetDesk(&mainDesk);

    std::unique_ptr<TestState> testState;
    const std::wstring statePath = TestStatePath();
    if (!statePath.empty()) {
      testState = std::make_unique<TestState>(statePath, main, result);
      main.SetTicker(&TestState::TickOf, testState.get());
    }

    ShowWindow(main.Window(), show == SW_HIDE ? SW_SHOWNORMAL : show);
    UpdateWindow(main.Window());
    if (testState) testState->Tick();

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      // The Tab key and the arrows move the focus in both windows, as in a dialog.
      HWND root = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
      if (root && (root == main.Window() || root == result.Window()) &&
          IsDialogMessageW(root, &message))
        continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    status = static_cast<int>(message.wParam);
    main.SetTicker(nullptr, nullptr);
    if (IsWindow(result.Window())) DestroyWindow(result.Window());
  }
  // A job that did not stop in time (the session's end waits a while for the file at hand)
  // reports into nothing now; the process ends under it at once rather than tearing down what
  // it still uses.
  if (!mirvane::desk::MainDesk::JobsEnded()) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return status;
}
