#!/usr/bin/env bash
# mirvane-cli.exe in a real Windows console: Wine gives a program started on a terminal a
# console of its own (conhost) that shows its screen on that terminal, so a pseudo-terminal
# from script(1) reads back what a person sees. Rows with names of the code page, the
# program's Chinese texts, --help and a message must show every character (written in
# UTF-16), the progress bar must leave no escape codes as text, and the console's mode must be
# what it was before. A pipe still gets the bytes of the code page.
#   ConsoleWindows.sh MIRVANE_CLI_EXE MODE_PROBE_EXE WINE
set -euo pipefail
exe=$1
probe=$2
wine=$3
scratch=$(mktemp -d /tmp/mirvane-console-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAILED: $1"
  failures=$((failures + 1))
}

# A name that the system's code page holds: Chinese under code page 936, else Latin-1.
case "${LC_ALL:-}" in
  zh_CN*) name="中文页" page=GBK ;;
  *) name="café" page=CP1252 ;;
esac
page_html='<html><body><p>页面 page</p></body></html>'
mkdir "$scratch/tree" "$scratch/piped"
printf '%s\r\n' "$page_html" >"$scratch/tree/$name.htm"
printf '%s\r\n' "$page_html" >"$scratch/piped/$name.htm"
cp "$exe" "$scratch/mirvane-cli.exe"
cp "$probe" "$scratch/probe.exe"

# One console for the whole sequence, wide enough that no row wraps.
cd "$scratch"
commands="probe.exe & mirvane-cli.exe --help & mirvane-cli.exe encode-folder tree"
commands+=" & mirvane-cli.exe decode-folder missing & probe.exe"
script -qec "stty cols 250 rows 60; $wine cmd.exe /c \"$commands\"" /dev/null \
  </dev/null >raw.txt 2>&1 || true
# What the screen shows: the console's own escape sequences taken out (a cursor move forward
# stands for blanks), runs of blanks as one.
perl -pe 's/\e\[\d*C/ /g; s/\e\[[0-9;?]*[A-Za-z]//g; s/\r//g; s/[ \t]+/ /g' raw.txt >screen.txt

expect() {
  grep -qF -- "$1" screen.txt || fail "the console does not show '$1'"
}
expect "$name.htm .htm tree\\"
expect "完成 $name"
expect "mirvane-cli: 1 file, 1 succeeded, 0 failed"
expect "number, status (完成 done, 失败 failed)"
expect "已加密,跳过"
expect "mirvane-cli: 文件目录不存在! (the folder does not exist)"
grep -q '??' screen.txt && fail "the console shows '??'"
# Every escape sequence went to the console, none shows as text.
grep -q $'\e' screen.txt && fail "an escape code shows as text"
grep -qF '[K' screen.txt && fail "'[K' shows as text"
modes=$(grep -o 'console mode 0x[0-9a-f]*' screen.txt || true)
if [ "$(echo "$modes" | wc -l)" -ne 2 ] || [ "$(echo "$modes" | sort -u | wc -l)" -ne 1 ]; then
  fail "the console's mode was not put back: $(echo "$modes" | tr '\n' ' ')"
fi

# A pipe gets the bytes of the code page, as before.
"$wine" mirvane-cli.exe encode-folder piped >piped.txt 2>/dev/null </dev/null || true
expected=$(printf '%s.htm\t.htm' "$name" | iconv -f UTF-8 -t "$page")
grep -qF -- "$expected" piped.txt || fail "the piped row does not hold the name in $page"

if ((failures)); then
  echo "--- the console showed:"
  cat screen.txt
  exit 1
fi
echo "console output: every check passed"
