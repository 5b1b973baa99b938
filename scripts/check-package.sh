#!/usr/bin/env bash
# Checks the Debian package made in a build folder (default: build) with the distribution's
# own tools: lintian, the desktop entry and AppStream validators, the package unpacked into a
# scratch root with both programs' files in place, mirvane-cli run from there, the manual
# pages rendered without warnings and the completion loaded by bash.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
package="$build/mirvane_${version}_$(dpkg --print-architecture).deb"
[ -f "$package" ] || { echo "no package $package: run cpack --preset release first" >&2; exit 1; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

fail() { echo "package check failed: $*" >&2; exit 1; }

echo "-- lintian $(basename "$package")"
# Errors and warnings fail: a tag that cannot be avoided goes into an overrides file with its
# reason, never a blanket silence.
lintian --fail-on error,warning --display-level ">=warning" "$package"

[[ $(dpkg-deb --field "$package" Depends) == *fonts-wqy-microhei* ]] || fail "Depends lacks the font"
dpkg -x "$package" "$root"
usr="$root/usr"
for file in bin/mirvane bin/mirvane-cli \
  share/applications/org.example.mirvane.desktop share/metainfo/org.example.mirvane.metainfo.xml \
  share/icons/hicolor/48x48/apps/mirvane.png share/man/man1/mirvane.1.gz \
  share/man/man1/mirvane-cli.1.gz share/bash-completion/completions/mirvane-cli \
  share/doc/mirvane/copyright share/doc/mirvane/changelog.gz; do
  [ -f "$usr/$file" ] || fail "/usr/$file is not in the package"
done

echo "-- desktop entry and metainfo"
desktop-file-validate "$usr/share/applications/org.example.mirvane.desktop"
appstreamcli validate --no-net --pedantic "$usr/share/metainfo/org.example.mirvane.metainfo.xml"

echo "-- mirvane-cli from the unpacked package"
[ "$("$usr/bin/mirvane-cli" --version)" = "mirvane-cli (Mirvane) $version" ] ||
  fail "mirvane-cli --version does not say $version"
page="$root/page.html"
# Lines are saved with CR LF, so a page written that way comes back byte for byte.
printf '<html><body><p>Mirvane check</p></body></html>\r\n' >"$page"
"$usr/bin/mirvane-cli" encode --codepage utf-8 "$page" "$root/protected.html"
grep -q 'unescape(' "$root/protected.html" || fail "the encoded page is no protected page"
"$usr/bin/mirvane-cli" decode --codepage utf-8 "$root/protected.html" - | cmp -s - "$page" ||
  fail "decoding the encoded page does not give the page back"

echo "-- manual pages"
for page in mirvane mirvane-cli; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l --warnings "$usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page warns: $warnings"
done

echo "-- bash completion"
bash -c 'source /usr/share/bash-completion/bash_completion && source "$1" && complete -p mirvane-cli' \
  _ "$usr/share/bash-completion/completions/mirvane-cli" >/dev/null || fail "the completion does not load"
echo "-- package $(basename "$package") passed"
