#!/usr/bin/env bash
# Runs mirvane-cli's bash completion on command lines and compares what it offers.
# Usage: CompletionTest.sh COMPLETION_FILE. Skipped (77) without bash-completion.
set -uo pipefail
helpers=/usr/share/bash-completion/bash_completion
[ -r "$helpers" ] || { echo "bash-completion is not installed"; exit 77; }
source "$helpers"
source "$1"

cd "$(mktemp -d)" || exit 1
trap 'rm -rf "$PWD"' EXIT
mkdir site
touch page.html

failures=0
# expect "COMMAND LINE" "OFFERS" ...: the words of the line, split at blanks as bash splits
# them ("=" apart), the last one the word under the cursor.
expect() {
  local line=$1
  shift
  read -ra COMP_WORDS <<<"${line//=/ = }"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _mirvane_cli
  local got want
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  want=$(printf '%s\n' "$@" | sort | xargs)
  if [[ $got != "$want" ]]; then
    echo "FAIL [$line]: offers '$got', expected '$want'"
    ((failures++))
  fi
}

expect "mirvane-cli " backups decode decode-folder encode encode-folder
expect "mirvane-cli encode-" encode-folder
expect "mirvane-cli --" --backup --backup-dir --codepage --copy-unsafe-links --delete --dry-run --exclude --exclude-from --ext --help --json --output --quiet --recursive --restore --skip-links --skip-plain --skip-protected --verbose --version
expect "mirvane-cli backups --" --backup-dir --codepage --delete --dry-run --ext --help --json --quiet --recursive --restore --skip-links --verbose --version
expect "mirvane-cli encode --" --codepage --help --quiet --verbose --version
expect "mirvane-cli decode-folder --b" --backup --backup-dir
expect "mirvane-cli encode-folder --sk" --skip-links --skip-protected
expect "mirvane-cli encode-folder --output " site
expect "mirvane-cli backups --backup-dir " site
expect "mirvane-cli backups --backup-dir site " site
expect "mirvane-cli encode-folder -o " site
expect "mirvane-cli encode-folder -r -o site " site
expect "mirvane-cli encode-folder --exclude '*.tmp' " site
expect "mirvane-cli encode-folder --ext shtml " site
expect "mirvane-cli --codepage " 936 cp936 gbk gb2312 65001 utf-8 utf8
expect "mirvane-cli --codepage=u" utf-8 utf8
expect "mirvane-cli --codepage=936 enc" encode encode-folder
expect "mirvane-cli --codepage 936 --json " backups decode decode-folder encode encode-folder
expect "mirvane-cli encode " page.html site
expect "mirvane-cli encode page.html " page.html site
expect "mirvane-cli encode page.html out.html "
expect "mirvane-cli encode-folder " site
expect "mirvane-cli backups --restore " site
expect "mirvane-cli backups site "
expect "mirvane-cli --version "
expect "mirvane-cli encode -- -x " page.html site
expect "mirvane-cli encode -- -x y "
expect "mirvane-cli encode -- -"
exit $((failures > 0))
