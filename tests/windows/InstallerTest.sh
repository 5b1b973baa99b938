#!/usr/bin/env bash
# The Windows installer under Wine, in a throwaway prefix of its own: a silent install (/S,
# with /AddToPath) lays out the programs (the windows and the command line), the Start-menu
# folder with the windows' shortcut, the uninstaller's entry in "Apps & features" and the PATH
# entry; the installed mirvane-cli.exe encodes and decodes a
# page with code pages 936 and 1252; the silent uninstall leaves no file, no registry key of
# ours and the PATH as it was.
#   InstallerTest.sh INSTALLER_EXE
set -euo pipefail
installer=$(readlink -f "$1")
sources=$(cd "$(dirname "$0")/../.." && pwd)
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver
prefix=$(mktemp -d /tmp/mirvane-installer-XXXXXX)
scratch=$(mktemp -d /tmp/mirvane-installer-files-XXXXXX)
export WINEPREFIX="$prefix" WINEDEBUG=-all
# No menu entries in the home folder; no Mono or Gecko to install.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() {
  "$server" -k 2>/dev/null || true
  rm -rf "$prefix" "$scratch"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAILED: $1"
  failures=$((failures + 1))
}

environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Mirvane'
# A registry value as reg prints it, or nothing.
value() {
  "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
path_value() { value "$environment" Path; }

"$wine" wineboot --init >/dev/null 2>&1
"$server" -w
path_before=$(path_value)
"$server" -w

echo "-- silent install"
"$wine" "$installer" /S /AddToPath
"$server" -w
root="$prefix/drive_c/Program Files/Mirvane"
menu="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Mirvane 网页加密"
for file in bin/mirvane.exe bin/mirvane-cli.exe README.txt LICENSE.txt Uninstall.exe; do
  [ -f "$root/$file" ] || fail "no $file in the install folder"
done
for link in Mirvane "Mirvane 命令行" 自述文件 许可协议 "卸载 Mirvane"; do
  [ -f "$menu/$link.lnk" ] || fail "no Start-menu shortcut $link"
done
# The windows' shortcut starts the installed mirvane.exe.
grep -aqi 'bin\\mirvane\.exe' "$menu/Mirvane.lnk" 2>/dev/null || fail "the Mirvane shortcut does not start bin\mirvane.exe"
[ "$(value "$uninstall_key" DisplayName)" = "Mirvane 2.5" ] || fail "no DisplayName in Apps & features"
[ "$(value "$uninstall_key" DisplayIcon)" = 'C:\Program Files\Mirvane\bin\mirvane.exe,0' ] ||
  fail "Apps & features does not show the program's icon: $(value "$uninstall_key" DisplayIcon)"
# The README is the users' one, Chinese first and English below, in UTF-8 with a byte-order
# mark and Windows line ends; the licence is the project's licence.
readme="$root/README.txt"
if [ -f "$readme" ]; then
  [ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "README.txt has no byte-order mark"
  grep -q $'\r$' "$readme" || fail "README.txt has no Windows line ends"
  for text in '如何撤销' '.Bak' 'mirvane-cli backups' '--restore' 'How to undo' 'mirvane-cli decode'; do
    grep -qF -- "$text" "$readme" || fail "README.txt does not say $text"
  done
  for text in 'apt ' 'cmake' 'Debian' 'build-windows'; do
    if grep -qF -- "$text" "$readme"; then fail "README.txt holds the developers' $text"; fi
  done
  [ "$(grep -n 'How to undo' "$readme" | cut -d: -f1)" -gt "$(grep -n '如何撤销' "$readme" | cut -d: -f1)" ] ||
    fail "README.txt does not give the Chinese first"
fi
cmp -s <(tail -c +4 "$root/LICENSE.txt" | tr -d '\r') "$sources/LICENSE" ||
  fail "LICENSE.txt is not the project's licence"
[ "$(value "$uninstall_key" UninstallString)" = '"C:\Program Files\Mirvane\Uninstall.exe"' ] ||
  fail "no UninstallString in Apps & features"
case ";$(path_value);" in
  *';C:\Program Files\Mirvane\bin;'*) ;;
  *) fail "the bin folder is not on PATH: $(path_value)" ;;
esac
"$server" -w

echo "-- the installed mirvane-cli.exe"
# A page of code page 936 text and one of windows-1252 text, each declaring its charset.
printf '<html><head><meta charset="gbk"></head>\r\n<body><p>%s</p></body></html>\r\n' \
  "$(printf '网页加密' | iconv -f UTF-8 -t GBK)" >"$scratch/gbk.htm"
printf '<html><head><meta charset="windows-1252"></head>\r\n<body><p>caf\xe9</p></body></html>\r\n' \
  >"$scratch/latin.htm"
cd "$scratch"
for locale in zh_CN.UTF-8 C.UTF-8; do
  for page in gbk latin; do
    rm -f encoded.htm decoded.htm
    LC_ALL=$locale "$wine" cmd.exe /c "mirvane-cli.exe encode $page.htm encoded.htm" \
      >/dev/null 2>&1 </dev/null || fail "encode of $page.htm failed with $locale"
    LC_ALL=$locale "$wine" 'C:\Program Files\Mirvane\bin\mirvane-cli.exe' decode encoded.htm \
      decoded.htm >/dev/null 2>&1 </dev/null || fail "decode of $page.htm failed with $locale"
    grep -q 'unescape' encoded.htm 2>/dev/null || fail "$page.htm was not protected with $locale"
    cmp -s "$page.htm" decoded.htm || fail "$page.htm did not come back with $locale"
  done
done
cd - >/dev/null
version=$("$wine" 'C:\Program Files\Mirvane\bin\mirvane-cli.exe' --version 2>/dev/null </dev/null | tr -d '\r')
[ "$version" = "mirvane-cli (Mirvane) 2.5" ] || fail "the installed program says '$version'"
"$server" -w

echo "-- silent uninstall"
"$wine" 'C:\Program Files\Mirvane\Uninstall.exe' /S
"$server" -w
[ -e "$root" ] && fail "the install folder is left: $(cd "$root" && find . | tr '\n' ' ')"
[ -e "$menu" ] && fail "the Start-menu folder is left"
# The uninstaller runs as a copy of itself in the temporary folder, which NSIS leaves to the
# next restart (PendingFileRenameOperations): restarting lets Windows remove it. Only the
# empty folder of that copy stays under Wine, which takes the folder before the file.
"$wine" wineboot --restart >/dev/null 2>&1
"$server" -w
left=$(find "$prefix/drive_c" -iname '*mirvane*' -o -path '*~nsu*' -type f | head -5)
[ -n "$left" ] && fail "files of ours are left: $left"
keys=$(grep -il 'mirvane' "$prefix"/*.reg || true)
[ -n "$keys" ] && fail "registry entries of ours are left in $keys: $(grep -i mirvane "$prefix"/*.reg | head -3)"
[ "$(path_value)" = "$path_before" ] || fail "PATH is not as it was: $(path_value)"
grep -q 'PendingFileRenameOperations' "$prefix/system.reg" && fail "files are left for a restart"
"$server" -w

if ((failures)); then
  exit 1
fi
echo "installer: every check passed"
