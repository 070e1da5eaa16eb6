#!/usr/bin/env bash
# The real pixelion under a tiling window manager (i3), which gives the window the size of its
# tile whatever size it asks for: the layout must follow the size the window has, and the
# tile's size is not stored. Run through on-desktop.sh --wm i3.
# Usage: tiling.sh <pixelion executable>
set -euo pipefail
. "$(dirname "$0")/lib.sh"
need_tools xdotool xwininfo iconv convert
exe=$1
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: run through on-desktop.sh --wm i3"; exit 1; }
work_folder
fail() { echo "FAIL: $*"; exit 1; }

convert -size 640x480 xc:'#d02020' "$work/a.jpg"
new_user 4 1000
stored='1500,1500,10500,7500' # 100,100 700 x 500 px
printf '[Window_Pos]\r\npixelion-スライド画面=%s\r\n' "$stored" | iconv -f UTF-8 -t CP932 >"$data/Setting.INI"
log() { iconv -f CP932 -t UTF-8 "$data"/Log/*.dbg 2>/dev/null || true; }

"$exe" "$work/a.jpg" >"$work/stdout" 2>&1 &
pid_app=$!
win=$(wait_window '^スライド画面$' 100 "no window")
sleep 2 # past the moments the program looks for its frame
width=$(xwininfo -id "$win" | awk '/^  Width:/ {print $2}')
[ "$width" -gt 1000 ] || fail "the window is $width px wide: not tiled to the 1600 px screen"
# The picture area the last layout used is the window's width less the player column.
area=$(log | grep -F '[GetFieldSize1]' | tail -1 | sed -E 's/.*Width=\[([0-9.]+)\].*/\1/')
[ "$area" = "$((width * 15 - 1755))" ] ||
    fail "the layout used a picture area $area twips wide; the ${width} px window needs $((width * 15 - 1755))"
close_app
now=$(iconv -f CP932 -t UTF-8 "$data/Setting.INI" | tr -d '\r' | sed -n 's/^pixelion-スライド画面=//p')
[ "$now" = "$stored" ] || fail "the tile's size was stored: $now over $stored"
echo "tiling: 1 passed, 0 failed (window $width px wide, picture area $area twips, $now kept)"
