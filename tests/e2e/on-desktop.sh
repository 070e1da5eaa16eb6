#!/usr/bin/env bash
# Runs a command on a desktop of its own: an Xvfb server on a free display with a window
# manager (openbox by default, or i3), so that Qt tests meet a real X server and a real window
# manager instead of the offscreen platform.
# Usage: on-desktop.sh [--wm openbox|i3] [--screen WxH] -- command [args...]
set -euo pipefail
wm=openbox screen=1280x800
while [ $# -gt 0 ]; do
    case $1 in
    --wm) wm=$2; shift 2 ;;
    --screen) screen=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: on-desktop.sh [--wm openbox|i3] [--screen WxH] -- command..."; exit 2; }
for tool in Xvfb xdpyinfo xprop "$wm"; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh installs it)"; exit 1; }
done

work=$(mktemp -d)
pid_x="" pid_wm=""
# The server is waited for: one still shutting down removes its socket, and with it that of
# the next test's server if that one took the same display number.
stop() { # pid
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null || return 0
    (sleep 5 && kill -9 "$1" 2>/dev/null) &
    local watchdog=$!
    wait "$1" 2>/dev/null || true
    kill "$watchdog" 2>/dev/null || true
}
cleanup() {
    stop "$pid_wm"
    stop "$pid_x"
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and names it on fd 3; 96 dpi makes a pixel 15 twips. Without
# -noreset the server resets when its last client (the xdpyinfo probe) leaves, and the window
# manager connecting in that moment is refused.
start_x() {
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 "${screen}x24" -dpi 96 -nolisten tcp -noreset 3>"$work/display" \
        >>"$work/xvfb.out" 2>&1 &
    pid_x=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || return 1
    export DISPLAY=":$(head -1 "$work/display")"
    for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
}
for attempt in 1 2 3; do
    start_x && break
    echo "Xvfb attempt $attempt did not answer: $(cat "$work/xvfb.out")"
    kill "$pid_x" 2>/dev/null || true
    wait "$pid_x" 2>/dev/null || true
    [ "$attempt" -lt 3 ] || { echo "Xvfb did not start"; exit 1; }
done

mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_CACHE_HOME="$work/cache"
case $wm in
openbox)
    openbox --sm-disable >"$work/wm.out" 2>&1 &
    ;;
i3)
    # A bare configuration: no bar, no start-up programs; new windows are tiled.
    printf 'font pango:monospace 8\n' >"$work/i3.conf"
    i3 -c "$work/i3.conf" >"$work/wm.out" 2>&1 &
    ;;
*) echo "unknown window manager $wm"; exit 2 ;;
esac
pid_wm=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' ||
    { echo "$wm did not start: $(cat "$work/wm.out")"; exit 1; }

export QT_QPA_PLATFORM=xcb PIXELION_TEST_DESKTOP="$wm"
"$@"
