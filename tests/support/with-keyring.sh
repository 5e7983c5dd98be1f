#!/usr/bin/env bash
# Runs a command inside a private D-Bus session that has its own unlocked gnome-keyring
# (the freedesktop Secret Service) in a fresh, throw-away home folder.
#
#   tests/support/with-keyring.sh <command> [arguments...]
#
# The command learns the outcome from VL_KEYRING_STATUS: "ready" when the keyring answers on
# the private bus, otherwise the reason it could not be started (the command should then
# skip what needs the keyring). The command's exit status is the script's.
set -u

if [ -z "${VL_KEYRING_SESSION:-}" ]; then
    for tool in dbus-run-session gnome-keyring-daemon dbus-send; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            export VL_KEYRING_STATUS="$tool is not installed"
            exec "$@"
        fi
    done
    export VL_KEYRING_SESSION=1
    # dbus-run-session warns when it may not raise its file limit (as root in a container).
    exec dbus-run-session -- "$0" "$@" 2> >(grep --line-buffered -v 'Failed to set fd limit' >&2)
fi

# Inside the private session bus.
home=$(mktemp -d "${TMPDIR:-/tmp}/vl-keyring.XXXXXX")
chmod 700 "$home"
mkdir -p -m 700 "$home/runtime" "$home/data" "$home/config" "$home/cache"
export HOME=$home XDG_RUNTIME_DIR=$home/runtime XDG_DATA_HOME=$home/data
export XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

secrets_owner() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets \
        2>/dev/null | awk '/uint32/ {print $2}'
}

daemon_pid=""
if printf 'pw' | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null; then
    # The daemon claims its bus name shortly after it has forked; wait up to 10 s for it.
    for _ in $(seq 100); do
        daemon_pid=$(secrets_owner)
        [ -n "$daemon_pid" ] && break
        sleep 0.1
    done
fi
if [ -n "$daemon_pid" ]; then
    export VL_KEYRING_STATUS=ready
else
    export VL_KEYRING_STATUS="gnome-keyring-daemon did not start on the private D-Bus session"
fi

"$@"
status=$?

[ -n "$daemon_pid" ] && kill "$daemon_pid" 2>/dev/null
rm -rf "$home"
exit $status
