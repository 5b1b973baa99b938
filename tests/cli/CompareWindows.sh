#!/usr/bin/env bash
# Runs the Linux mirvane-cli and the Windows mirvane-cli.exe (under Wine) on copies of the same
# small tree, step by step, and checks that they leave the same files, byte for byte and name
# for name, and print the same rows and exit statuses.
#
#   tests/cli/CompareWindows.sh LINUX_CLI WINDOWS_EXE
#
# Run with WINEPREFIX set (scripts/build-windows.sh --test does). Twice:
# - code page 936: the Linux program with --codepage 936 (no 936 locale is needed), the
#   Windows one in Wine's zh_CN.UTF-8 locale, whose code page is 936; the tree holds an
#   undeclared 936 page too.
# - UTF-8 pages: the Linux program in C.UTF-8, the Windows one in Wine's C.UTF-8 locale, whose
#   code page is 1252. Only pages that say their charset (a byte-order mark or a <meta>) read
#   the same there: an undeclared page is read in the code page, UTF-8 on one side and 1252 on
#   the other, so it is left out of that run by design.
# The rows' folder, path and date columns differ by design (Linux "tree/", Windows "tree\"; the
# files' times) and are left out of the comparison; status, reason, remark, charset, name and
# extension must agree.
set -euo pipefail
linux_cli=$(realpath "$1")
windows_exe=$(realpath "$2")
wine=${WINE:-/usr/lib/wine/wine64}
export WINEDEBUG=-all
work=$(mktemp -d /tmp/mirvane-compare-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0

# The pages: charsets declared in every way the program reads, and files that are no pages. In
# the code page 936 run a page has a 936 name ("中文.htm"): its bytes on Linux; on the POSIX
# side of Wine, which keeps a Windows name in UTF-8, that name in UTF-8.
make_tree() {
  local dir=$1 with_undeclared=$2 side=$3
  mkdir -p "$dir/sub/deeper"
  if ((with_undeclared)); then
    local name=$'\xd6\xd0\xce\xc4.htm'
    [ "$side" = windows ] && name=$(printf '%s' "$name" | iconv -f GBK -t UTF-8)
    printf '<p>\xd6\xd0\xce\xc4</p>\r\n' >"$dir/$name"
    printf '<html><body>\xd6\xd0\xce\xc4 936 page\r\n</body></html>\r\n' >"$dir/gbk.htm"
    printf '<p>\xc4\xe3\xba\xc3</p>' >"$dir/sub/deeper/short.html"
    # A backup of no protected page: restored, it is a page that declares nothing.
    printf 'an older copy' >"$dir/old.htm.Bak"
  fi
  printf '<meta charset="gbk">\r\n<p>\xd6\xd0\xce\xc4 \xa1\xa4</p>\r\n' >"$dir/gbk-meta.htm"
  printf '\xef\xbb\xbf<html>\n<p>\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80</p>\n</html>\n' >"$dir/bom.htm"
  printf '\xef\xbb\xbf<p>caf\xc3\xa9</p>' >"$dir/sub/Bom.HTML"
  printf '<meta http-equiv="Content-Type" content="text/html; charset=windows-1252">\n<p>caf\xe9 \x80 \x9c</p>\n' >"$dir/cp1252.htm"
  printf '<meta charset="big5">\r\n<p>\xc1\x63\xc5\xe9</p>' >"$dir/sub/big5.htm"
  printf 'body{}' >"$dir/style.css"
}

# Every file of a side's tree, name and checksum, names in the code page's bytes (the Windows
# side's turned back from Wine's UTF-8).
listing() {
  local dir=$1 side=$2 mode=$3
  (cd "$dir" && find . -type f -print0 | while IFS= read -r -d '' file; do
    local name=$file
    if [ "$side" = windows ] && [ "$mode" = 936 ]; then
      name=$(printf '%s' "$file" | iconv -f UTF-8 -t GBK)
    fi
    printf '%s\t%s\n' "$name" "$(sha256sum <"$file" | cut -d' ' -f1)"
  done) | LC_ALL=C sort
}

# Runs one side in its own folder: linux or windows, with the code page of the run.
run_side() {
  local side=$1 mode=$2
  shift 2
  if [ "$side" = linux ]; then
    if [ "$mode" = 936 ]; then
      (cd "$work/$side" && LC_ALL=C.UTF-8 "$linux_cli" "$@" --codepage 936)
    else
      (cd "$work/$side" && LC_ALL=C.UTF-8 "$linux_cli" "$@")
    fi
  else
    local locale=C.UTF-8
    [ "$mode" = 936 ] && locale=zh_CN.UTF-8
    (cd "$work/$side" && LC_ALL=$locale "$wine" "$windows_exe" "$@")
  fi
}

# The JSON rows less the members that differ by design (a name of code page 936 bytes is those
# bytes on Linux, written \udcXX, and its characters on Windows, where names are text).
rows_of() {
  sed -E -e 's/"(name|folder|date|time|path|output|restoreTarget)":"([^"\\]|\\.)*",?//g' \
    -e 's/"columns":\[([^]"]|"([^"\\]|\\.)*")*\],?//g' "$1"
}

compare_step() {
  local mode=$1
  shift
  local status_linux=0 status_windows=0
  run_side linux "$mode" "$@" >"$work/linux.out" 2>"$work/linux.err" || status_linux=$?
  run_side windows "$mode" "$@" >"$work/windows.out" 2>"$work/windows.err" || status_windows=$?
  local what="[$mode] mirvane-cli $*"
  if [ "$status_linux" != "$status_windows" ]; then
    echo "DIFFERS $what: exit status $status_linux on Linux, $status_windows on Windows"
    cat "$work/windows.err"
    failures=$((failures + 1))
  fi
  if ! diff <(rows_of "$work/linux.out") <(rows_of "$work/windows.out") >"$work/rows.diff"; then
    echo "DIFFERS $what: rows"
    cat "$work/rows.diff"
    failures=$((failures + 1))
  fi
  if ! diff <(listing "$work/linux/tree" linux "$mode") <(listing "$work/windows/tree" windows "$mode") \
    >"$work/tree.diff"; then
    echo "DIFFERS $what: files"
    cat "$work/tree.diff"
    failures=$((failures + 1))
  fi
  echo "-- $what: exit $status_linux, $(grep -c '"type":"file"' "$work/linux.out" || true) rows"
}

compare_run() {
  local mode=$1 with_undeclared=$2
  rm -rf "$work/linux" "$work/windows"
  make_tree "$work/linux/tree" "$with_undeclared" linux
  make_tree "$work/windows/tree" "$with_undeclared" windows
  # Single files to standard output: the protected page and its decode.
  for page in tree/bom.htm tree/cp1252.htm tree/sub/big5.htm tree/gbk-meta.htm; do
    if ! cmp -s <(run_side linux "$mode" encode "$page" - 2>/dev/null) \
      <(run_side windows "$mode" encode "$page" - 2>/dev/null); then
      echo "DIFFERS [$mode] encode $page"
      failures=$((failures + 1))
    fi
  done
  compare_step "$mode" encode-folder tree --recursive --backup --json
  compare_step "$mode" decode-folder tree --recursive --json
  compare_step "$mode" encode-folder tree --recursive --json
  compare_step "$mode" backups tree --restore --recursive --json
  compare_step "$mode" encode-folder tree --json
  compare_step "$mode" backups tree --delete --recursive --json
  # Decoding plain pages fails on both sides alike.
  compare_step "$mode" decode-folder tree --recursive --json
}

compare_run 936 1
compare_run utf-8 0
if ((failures)); then
  echo "mirvane-cli.exe and the Linux mirvane-cli differ in $failures places"
  exit 1
fi
echo "mirvane-cli.exe and the Linux mirvane-cli left the same files and rows"
