#!/usr/bin/env bash
# Runs a command inside a private D-Bus session bus of its own (dbus-run-session), so that
# what it publishes or looks up on the session bus meets nothing of the desktop's.
#
#   tests/support/with-session-bus.sh <command> [arguments...]
#
# Without dbus-run-session the command runs with no session bus at all; VL_SESSION_BUS says
# which ("private" or the reason), and the command should skip what needs the bus.
set -u
if ! command -v dbus-run-session >/dev/null 2>&1; then
    export VL_SESSION_BUS="dbus-run-session is not installed"
    export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/vl-no-bus
    exec "$@"
fi
export VL_SESSION_BUS=private
# dbus-run-session warns when it may not raise its file limit (as root in a container).
exec dbus-run-session -- "$@" 2> >(grep --line-buffered -v 'Failed to set fd limit' >&2)
