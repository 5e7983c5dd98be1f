#!/usr/bin/env bash
# Runs a command on a private X server of its own (Xvfb, no window manager) with Qt's xcb
# platform, as a member's desktop shows the app: what offscreen rendering hides shows here.
#
#   tests/support/with-xvfb.sh <command> [arguments...]
#
# The screen is VL_XVFB_SCREEN (default 1280x1024x24). The command's exit status is the
# script's; when the X server cannot be started the script says why and fails (a test meant for
# a real display never passes without one).
set -u

if ! command -v Xvfb >/dev/null 2>&1; then
    echo "with-xvfb: Xvfb is not installed (scripts/setup installs it)" >&2
    exit 1
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/vl-xvfb.XXXXXX")
# Xvfb picks a free display itself and writes its number to fd 3 once it accepts clients.
Xvfb -displayfd 3 -screen 0 "${VL_XVFB_SCREEN:-1280x1024x24}" -nolisten tcp -noreset \
    3>"$dir/display" 2>"$dir/log" &
server=$!
display=""
# Up to 60 s: a machine with every core busy starts it slowly.
for _ in $(seq 600); do
    display=$(grep -E '^[0-9]+$' "$dir/display" 2>/dev/null)
    [ -n "$display" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$display" ]; then
    echo "with-xvfb: the X server did not start:" >&2
    cat "$dir/log" >&2
    kill "$server" 2>/dev/null
    rm -rf "$dir"
    exit 1
fi

export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
"$@"
status=$?

kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$dir"
exit $status
