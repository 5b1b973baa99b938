#!/usr/bin/env bash
# Checks the Debian packages that scripts/build-package.sh made (default folder: build-deb)
# with the distribution's own tools: lintian --pedantic on both, the desktop entry and
# AppStream validators, each package unpacked into a scratch root with its files in place,
# mirvane-cli with no Qt and no fonts (its Depends, everything they pull in, and the libraries
# it loads), mirvane-cli run from there, the manual pages rendered without warnings and with
# every Chinese word of --help, and the completion loaded by bash.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-deb}
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
arch=$(dpkg --print-architecture)
cli_package="$out/mirvane-cli_${version}_${arch}.deb"
ui_package="$out/mirvane_${version}_${arch}.deb"
changes="$out/mirvane_${version}_${arch}.changes"
for file in "$cli_package" "$ui_package" "$changes"; do
  [ -f "$file" ] || { echo "no $file: run scripts/build-package.sh first" >&2; exit 1; }
done
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

fail() { echo "package check failed: $*" >&2; exit 1; }

echo "-- lintian --pedantic $(basename "$changes")"
# Every tag fails, down to the pedantic ones: a tag that cannot be avoided goes into an
# overrides file with its reason, never a blanket silence.
lintian --pedantic --fail-on error,warning,info,pedantic --display-level ">=pedantic" "$changes"

echo "-- mirvane-cli alone: no Qt, no fonts"
cli_depends=$(dpkg-deb --field "$cli_package" Depends)
# The whole closure of what installing mirvane-cli pulls in, as apt would resolve it here.
closure=$(for dep in $(echo "$cli_depends" | tr ',|' '\n\n' | sed 's/(.*)//; s/:any//' | xargs -n1); do
  apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances "$dep" | sed -n 's/^\([^ <][^ ]*\)$/\1/p'
done | sort -u)
if grep -Ei '^(libqt|qt6|fonts-)' <<<"$closure"; then
  fail "mirvane-cli's Depends ($cli_depends) pull in Qt or fonts"
fi
dpkg -x "$cli_package" "$root/cli"
libraries=$(ldd "$root/cli/usr/bin/mirvane-cli")
if grep -Ei 'qt|fontconfig|freetype' <<<"$libraries"; then fail "mirvane-cli loads Qt or fonts"; fi
for file in bin/mirvane-cli share/man/man1/mirvane-cli.1.gz \
  share/bash-completion/completions/mirvane-cli share/doc/mirvane-cli/copyright \
  share/doc/mirvane-cli/changelog.gz; do
  [ -f "$root/cli/usr/$file" ] || fail "/usr/$file is not in mirvane-cli"
done

echo "-- mirvane"
[[ $(dpkg-deb --field "$ui_package" Depends) == *fonts-wqy-microhei* ]] || fail "mirvane's Depends lack the font"
dpkg -x "$ui_package" "$root/ui"
for file in bin/mirvane share/applications/org.example.mirvane.desktop \
  share/metainfo/org.example.mirvane.metainfo.xml share/icons/hicolor/48x48/apps/mirvane.png \
  share/man/man1/mirvane.1.gz share/doc/mirvane/copyright share/doc/mirvane/changelog.gz; do
  [ -f "$root/ui/usr/$file" ] || fail "/usr/$file is not in mirvane"
done
# The two packages share no file, so either installs without the other.
shared=$(comm -12 <(dpkg-deb --fsys-tarfile "$cli_package" | tar -t | grep -v '/$' | sort) \
  <(dpkg-deb --fsys-tarfile "$ui_package" | tar -t | grep -v '/$' | sort))
[ -z "$shared" ] || fail "both packages hold $shared"
desktop-file-validate "$root/ui/usr/share/applications/org.example.mirvane.desktop"
appstreamcli validate --no-net --pedantic "$root/ui/usr/share/metainfo/org.example.mirvane.metainfo.xml"

echo "-- mirvane-cli from the unpacked package"
cli="$root/cli/usr/bin/mirvane-cli"
[ "$("$cli" --version)" = "mirvane-cli (Mirvane) $version" ] || fail "mirvane-cli --version does not say $version"
page="$root/page.html"
# Lines are saved with CR LF, so a page written that way comes back byte for byte.
printf '<html><body><p>Mirvane check</p></body></html>\r\n' >"$page"
"$cli" encode --codepage utf-8 "$page" "$root/protected.html"
grep -q 'unescape(' "$root/protected.html" || fail "the encoded page is no protected page"
"$cli" decode --codepage utf-8 "$root/protected.html" - | cmp -s - "$page" ||
  fail "decoding the encoded page does not give the page back"

echo "-- manual pages"
for page in "$root/ui/usr/share/man/man1/mirvane.1.gz" "$root/cli/usr/share/man/man1/mirvane-cli.1.gz"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l --warnings "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $(basename "$page") warns: $warnings"
  zgrep -q '^\.TH .* "[A-Z][a-z]* 20[0-9][0-9]" ' "$page" || fail "$(basename "$page") has no date"
  if zgrep -q '^\.TH .*2005' "$page"; then fail "$(basename "$page") is dated 2005"; fi
done
# Every Chinese word that --help shows reads the same in the installed manual page.
manual=$(LC_ALL=C.UTF-8 MANWIDTH=1000 man -l "$root/cli/usr/share/man/man1/mirvane-cli.1.gz" 2>/dev/null)
words=$(LC_ALL=C.UTF-8 "$cli" --help | LC_ALL=C.UTF-8 grep -oP '\p{Han}+' | sort -u)
[ -n "$words" ] || fail "mirvane-cli --help shows no Chinese word"
for word in $words; do
  grep -qF "$word" <<<"$manual" || fail "man mirvane-cli lacks $word, which --help shows"
done
# Every option of --help has an entry of its own in the option list: a tag (.TP) with the
# option, its description below it, never a hanging paragraph (.HP, .IP) that puts the
# description on the option's line or a blank line inside the entry.
options=$(zcat "$root/cli/usr/share/man/man1/mirvane-cli.1.gz" | sed -n '/^\.SH OPTIONS/,/^\.S[SH]/p')
if grep -E '^\.(HP|IP)' <<<"$options"; then fail "man mirvane-cli's option list has a hanging entry"; fi
for option in $(LC_ALL=C.UTF-8 "$cli" --help | grep -oE '^ {1,10}(-[A-Za-z], )?--[a-z-]+' | grep -oE -- '--[a-z-]+'); do
  grep -qE -- "^ {7}(-[A-Za-z], )?$option( [A-Z]+)?( |$)" <<<"$manual" ||
    fail "man mirvane-cli has no entry for $option"
done

echo "-- bash completion"
bash -c 'source /usr/share/bash-completion/bash_completion && source "$1" && complete -p mirvane-cli' \
  _ "$root/cli/usr/share/bash-completion/completions/mirvane-cli" >/dev/null || fail "the completion does not load"
echo "-- packages $(basename "$cli_package") and $(basename "$ui_package") passed"
