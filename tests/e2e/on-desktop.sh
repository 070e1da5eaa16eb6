#!/usr/bin/env bash
# Runs a command on a desktop of its own: an Xvfb server on a free display with a window
# manager (openbox by default, i3, or any other by its command), so that Qt tests meet a real X server and a real window
# manager instead of the offscreen platform. With --monitors N the server is Xorg with its
# dummy video driver instead, N monitors of the screen's size side by side (Xvfb has one
# monitor only); that takes root, and without it the command is skipped (exit 77).
# Usage: on-desktop.sh [--wm openbox|i3|<command>] [--screen WxH] [--monitors N] -- command [args...]
set -euo pipefail
. "$(dirname "$0")/lib.sh" # stop, need_tools
wm=openbox screen=1280x800 monitors=""
while [ $# -gt 0 ]; do
    case $1 in
    --wm) wm=$2; shift 2 ;;
    --screen) screen=$2; shift 2 ;;
    --monitors) monitors=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: on-desktop.sh [--wm openbox|i3|<command>] [--screen WxH] [--monitors N] -- command..."; exit 2; }
server=Xvfb
if [ -n "$monitors" ]; then
    server=Xorg
    [ "$(id -u)" = 0 ] || { echo "SKIP: Xorg with the dummy driver needs root"; exit 77; }
fi
need_tools $server xdpyinfo xprop xrandr "$wm"

work=$(mktemp -d)
pid_x="" pid_wm=""
cleanup() {
    stop "$pid_wm"
    stop "$pid_x"
    rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display itself and names it on fd 3; 96 dpi makes a pixel 15 twips.
# Without -noreset it resets when its last client (the xdpyinfo probe) leaves, and the window
# manager connecting in that moment is refused.
start_x() {
    rm -f "$work/display"
    if [ "$server" = Xorg ]; then
        printf 'Section "Device"\n Identifier "dummy"\n Driver "dummy"\n VideoRam 256000\nEndSection\n' \
            >"$work/xorg.conf"
        Xorg -displayfd 3 -config "$work/xorg.conf" -dpi 96 -nolisten tcp -noreset \
            -logfile "$work/xorg.log" 3>"$work/display" >>"$work/xvfb.out" 2>&1 &
    else
        Xvfb -displayfd 3 -screen 0 "${screen}x24" -dpi 96 -nolisten tcp -noreset \
            3>"$work/display" >>"$work/xvfb.out" 2>&1 &
    fi
    pid_x=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || return 1
    export DISPLAY=":$(head -1 "$work/display")"
    for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
}
# The dummy driver's outputs DUMMY0, DUMMY1, ... are the monitors, each given the screen's size.
set_monitors() {
    local w=${screen%x*} h=${screen#*x} mode=pixelion-$screen args=() i
    xrandr --newmode "$mode" $((w * h * 60 / 1000000)) "$w" $((w + 48)) $((w + 80)) $((w + 160)) \
        "$h" $((h + 3)) $((h + 13)) $((h + 30))
    for ((i = 0; i < monitors; i++)); do
        xrandr --addmode "DUMMY$i" "$mode"
        args+=(--output "DUMMY$i" --mode "$mode" --pos "$((i * w))x0")
    done
    xrandr --fb "$((monitors * w))x$h" "${args[@]}" --output DUMMY0 --primary
}
for attempt in 1 2 3; do
    start_x && break
    echo "$server attempt $attempt did not answer: $(cat "$work/xvfb.out")"
    kill "$pid_x" 2>/dev/null || true
    wait "$pid_x" 2>/dev/null || true
    [ "$attempt" -lt 3 ] || { echo "$server did not start"; exit 1; }
done
[ -z "$monitors" ] || set_monitors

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
*) "$wm" >"$work/wm.out" 2>&1 & ;; # another one (fluxbox, icewm, ...), as it starts by default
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
