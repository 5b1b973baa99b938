#!/bin/sh
# The windows started where there is no display (a server, a container, an SSH session): a
# plain message that shows the command line, and status 1, not the toolkit's abort.
app=$1
out=$(env -i PATH="$PATH" "$app" 2>&1)
status=$?
fail() { echo "$1"; echo "$out"; exit 1; }
[ "$status" -eq 1 ] || fail "status $status, not 1:"
case $out in *"need a desktop"*) ;; *) fail "no word of the desktop:" ;; esac
case $out in *"mirvane-cli --help"*) ;; *) fail "no command line shown:" ;; esac
case $out in *"platform plugin"*) fail "the toolkit's abort:" ;; esac
exit 0
