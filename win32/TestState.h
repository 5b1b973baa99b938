#pragma once
// The test mode (--test-state=PATH): the whole state of the process's windows as one UTF-8
// JSON document, written at start and then every 100 ms while anything changed, atomically
// (a temporary file beside it, then moved over it).
#include <string>

namespace mirvane::win32 {

class MainWindow;
class ResultWindow;

class TestState {
 public:
  TestState(std::wstring path, const MainWindow& main, const ResultWindow& result);
  // Writes the document when it differs from the last one written.
  void Tick();
  static void TickOf(void* self) { static_cast<TestState*>(self)->Tick(); }

 private:
  std::string Document() const;
  std::string RowsJson() const;

  std::wstring path_;
  const MainWindow& main_;
  const ResultWindow& result_;
  std::string last_;
  unsigned long seq_ = 0;
  mutable unsigned rowsGeneration_ = ~0u;
  mutable std::string rowsJson_;
};

}  // namespace mirvane::win32
