#!/usr/bin/env bash
# Runs one command on an X screen of its own: a fresh Xvfb (1280x1024, 24 bits, no TCP, a cookie of its own)
# that ends with the command. Tests that move the pointer, type, take the focus or use the clipboard run
# this way, so that the windows other test processes open on the shared screen can neither take their
# input nor change their clipboard.
#
#   own-x-screen.sh <command> [arguments...]
set -u

work=$(mktemp -d "${TMPDIR:-/tmp}/qo-x.XXXXXX") || exit 1
server=""
finish() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

cookie=$(mcookie)
# The server takes every cookie in its file, whatever display the entry names; the client looks for one
# with the display number the server picks, added below once it is known.
touch "$work/auth"
xauth -q -f "$work/auth" add :0 . "$cookie"

# The display file exists before the server starts: the loop below may read it before the server's redirect
# would have made it.
: >"$work/display"
Xvfb -displayfd 3 -auth "$work/auth" -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" \
  >"$work/server.log" 2>&1 &
server=$!

# The server writes its display number and a line break once it accepts connections.
for _ in $(seq 1 1200); do
  if [ "$(wc -l <"$work/display")" -ge 1 ]; then
    break
  fi
  if ! kill -0 "$server" 2>/dev/null; then
    echo "own-x-screen: the X server did not start:" >&2
    cat "$work/server.log" >&2
    exit 1
  fi
  sleep 0.1
done
number=$(head -n1 "$work/display")
if [ -z "$number" ]; then
  echo "own-x-screen: the X server gave no display number within two minutes" >&2
  exit 1
fi
xauth -q -f "$work/auth" add ":$number" . "$cookie"

DISPLAY=":$number" XAUTHORITY="$work/auth" "$@"
