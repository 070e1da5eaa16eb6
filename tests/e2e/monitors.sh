#!/usr/bin/env bash
# The real pixelion on two monitors side by side (run through on-desktop.sh --monitors 2
# --screen 1600x1000, openbox): a window closed on the second monitor opens there again, at its
# place from the first frame it is shown with; when that monitor is unplugged, or the first made
# smaller, the window comes onto what is left.
# Usage: monitors.sh <pixelion executable>
set -euo pipefail
. "$(dirname "$0")/lib.sh"
need_tools xdotool xwininfo xprop xrandr iconv convert
exe=$1
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: run through on-desktop.sh --monitors 2"; exit 1; }
work_folder
step=setup
fail() { echo "FAIL [$step]: $*"; exit 1; }

convert -size 640x480 xc:'#d02020' "$work/a.jpg"
new_user 1 1000
on_right='30000,3000,10500,7500' # 2000,200 700 x 500 px: on the second monitor
printf '[Window_Pos]\r\npixelion-スライド画面=%s\r\n' "$on_right" |
    iconv -f UTF-8 -t CP932 >"$data/Setting.INI"
stored() { iconv -f CP932 -t UTF-8 "$data/Setting.INI" | tr -d '\r' | sed -n 's/^pixelion-スライド画面=//p'; }

# The window's frame on the screen: left top width height, from the window itself and the frame
# extents the window manager gives it.
frame() {
    local x y w h l r t b
    read -r x y w h < <(xwininfo -id "$win" | awk '/Absolute upper-left X/ {x=$4}
        /Absolute upper-left Y/ {y=$4} /^  Width:/ {w=$2} /^  Height:/ {h=$2}
        END {print x, y, w, h}')
    read -r l r t b < <(xprop -id "$win" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ,)
    echo "$((x - ${l:-0})) $((y - ${t:-0})) $((w + ${l:-0} + ${r:-0})) $((h + ${t:-0} + ${b:-0}))"
}
# Starts the program and records the window's client position from the moment it is mapped.
start() {
    "$exe" "$work/a.jpg" >"$work/stdout" 2>&1 &
    pid_app=$!
    win=""
    : >"$work/places"
    for _ in $(seq 300); do
        win=$(xdotool search --onlyvisible --name '^スライド画面$' 2>/dev/null | head -1) || true
        [ -n "$win" ] && break
        sleep 0.01
    done
    [ -n "$win" ] || fail "no window"
    for _ in $(seq 60); do
        xwininfo -id "$win" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
            END {print x, y}' >>"$work/places"
        sleep 0.02
    done
}
# Waits until the window's frame lies inside the rectangle: left top right bottom (exclusive).
wait_inside() {
    local x y w h
    for _ in $(seq 50); do
        read -r x y w h < <(frame)
        [ "$x" -ge "$1" ] && [ "$y" -ge "$2" ] && [ $((x + w)) -le "$3" ] && [ $((y + h)) -le "$4" ] &&
            return 0
        sleep 0.1
    done
    fail "the window's frame $x,$y ${w}x$h is not inside $1,$2-$3,$4"
}

step="opens on the second monitor"
start
read -r x y w h < <(frame)
[ "$x $y $w $h" = "2000 200 700 500" ] || fail "frame at $x,$y ${w}x$h, stored 2000,200 700x500"
step="shown once, at its place"
places=$(sort -u "$work/places")
[ "$(wc -l <<<"$places")" = 1 ] || fail "the window moved after it was shown: $(tr '\n' ' ' <"$work/places")"
step="closed on the second monitor"
close_app
[ "$(stored)" = "$on_right" ] || fail "stored $(stored), opened from $on_right"

step="the second monitor unplugged"
start
xdotool windowmove "$win" 1800 100 # dragged there, whatever the place it opened at
wait_inside 1600 0 3200 1000
xrandr --output DUMMY1 --off --fb 1600x1000
wait_inside 0 0 1600 1000
read -r x y w h < <(frame)
[ "$w $h" = "700 500" ] || fail "the window's size changed to ${w}x$h"
step="the first made smaller"
xrandr --output DUMMY0 --mode 800x600 --fb 800x600
wait_inside 0 0 800 600
close_app
now=$(stored)
[ "$now" != "$on_right" ] || fail "the place on the unplugged monitor is still stored"
echo "monitors: 5 passed, 0 failed (stored $on_right; after the monitors changed $now)"
