#pragma once
// Sets the process-wide code page for one test and puts the one before it back at the end.
#include "batch/ProgramCodePage.h"
#include "codec/CodePage.h"

namespace mirvane::test {

class ScopedCodePage {
 public:
  explicit ScopedCodePage(CodePage page) : saved_(ActiveCodePage()) { SetProgramCodePage(page); }
  ~ScopedCodePage() { SetProgramCodePage(saved_); }
  ScopedCodePage(const ScopedCodePage&) = delete;
  ScopedCodePage& operator=(const ScopedCodePage&) = delete;

 private:
  CodePage saved_;
};

}  // namespace mirvane::test
