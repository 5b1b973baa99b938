// Says the output mode of the console that standard error is, as "console mode 0x...", or
// "no console": the console test runs it before and after mirvane-cli.exe to see that the
// program puts the mode back.
#include <windows.h>

#include <cstdio>

int main() {
  DWORD mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode)) {
    std::printf("no console\n");
    return 1;
  }
  std::printf("console mode 0x%lx\n", static_cast<unsigned long>(mode));
  return 0;
}
