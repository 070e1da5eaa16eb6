#!/usr/bin/env bash
# The real pixelion on a desktop when its per-user folder cannot take what it writes: a full
# disk (a small tmpfs), a read-only Log folder (a read-only bind mount, which stops root too),
# a file named Log. Each start must show the 起動エラー box, end when it is closed, and leave
# Slide.INI and Setting.INI byte for byte as they were; a full disk while the show runs must
# leave both files whole.
# Needs root for the mounts (CI runs as root) and a desktop: run through on-desktop.sh.
# Usage: disk-faults.sh <pixelion executable>
set -euo pipefail
. "$(dirname "$0")/lib.sh"
need_tools xdotool iconv mount umount cmp
exe=$1
[ "$(id -u)" -eq 0 ] || { echo "SKIP: mounting a small file system needs root"; exit 77; }
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: run through on-desktop.sh"; exit 1; }

work=$(mktemp -d)
disk="$work/disk"
pid_app="" step=setup
cleanup() {
    [ -n "$pid_app" ] && kill -9 "$pid_app" 2>/dev/null || true
    umount "$disk/profile/ピクセリオン/Log" 2>/dev/null || true
    umount "$disk" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL [$step]: $*"; cat "$work/stdout" 2>/dev/null | tail -5; exit 1; }

pics="$work/pics"
mkdir -p "$pics" "$disk"
convert -size 320x240 xc:'#d02020' "$pics/a.jpg"
convert -size 320x240 xc:'#2040e0' "$pics/b.jpg"

export USERPROFILE="$disk/profile"
data="$USERPROFILE/ピクセリオン"
# The user's files as they were before each start: the shipped default's shape, and a stored
# window place.
fresh_profile() { # size of the tmpfs
    umount "$data/Log" 2>/dev/null || true
    umount "$disk" 2>/dev/null || true
    mount -t tmpfs -o size="$1" tmpfs "$disk"
    mkdir -p "$data"
    printf '[Debug]\r\nDbgLevel=1\r\n[SETUP]\r\nInterval=30\r\n' >"$data/Slide.INI"
    printf '[Window_Pos]\r\npixelion-スライド画面=1500,1500,12000,7500\r\n' |
        iconv -f UTF-8 -t CP932 >"$data/Setting.INI"
    cp "$data/Slide.INI" "$work/Slide.before"
    cp "$data/Setting.INI" "$work/Setting.before"
}
fill_disk() { dd if=/dev/zero of="$disk/filler" bs=4k >/dev/null 2>&1 || true; }
unchanged() {
    cmp -s "$data/Slide.INI" "$work/Slide.before" ||
        fail "Slide.INI changed: $(od -c "$data/Slide.INI" | head -5)"
    cmp -s "$data/Setting.INI" "$work/Setting.before" || fail "Setting.INI changed"
    local strays
    strays=$(find "$data" -maxdepth 1 -type f ! -name Slide.INI ! -name Setting.INI)
    [ -z "$strays" ] || fail "files left behind: $strays"
}
# Starts the program with a picture, waits for the 起動エラー box, answers it with Return and
# expects the process to end with status 0.
start_error_box() {
    "$exe" "$pics/a.jpg" >"$work/stdout" 2>&1 &
    pid_app=$!
    local box=""
    for _ in $(seq 100); do
        kill -0 "$pid_app" 2>/dev/null || fail "ended without a box: $(cat "$work/stdout")"
        box=$(xdotool search --onlyvisible --name '^起動エラー$' 2>/dev/null | head -1) || true
        [ -n "$box" ] && break
        sleep 0.1
    done
    [ -n "$box" ] || fail "no 起動エラー box after 10 s"
    [ -z "$(xdotool search --onlyvisible --name '^スライド画面$' 2>/dev/null)" ] ||
        fail "the main window is on screen behind the box"
    xdotool windowactivate --sync "$box" key Return
    for _ in $(seq 50); do kill -0 "$pid_app" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid_app" 2>/dev/null && fail "still running 5 s after the box was closed"
    local status=0
    wait "$pid_app" || status=$?
    pid_app=""
    [ "$status" -eq 0 ] || fail "exit status $status"
    grep -q "$1" "$work/stdout" || fail "stderr does not say why: $(cat "$work/stdout")"
}

step="full disk at start"
echo "step 1: a full disk at start-up"
fresh_profile 256k
fill_disk
start_error_box "空き容量\|No space"
unchanged

step="read-only Log"
echo "step 2: a read-only Log folder"
fresh_profile 4m
mkdir "$data/Log"
mount --bind "$data/Log" "$data/Log"
mount -o remount,bind,ro "$data/Log"
start_error_box "読み込み専用\|Read-only"
umount "$data/Log"
unchanged

step="Log is a file"
echo "step 3: a file named Log"
fresh_profile 4m
printf 'not a folder' >"$data/Log"
start_error_box "log folder"
rm "$data/Log"
unchanged

step="disk full while running"
echo "step 4: the disk fills while the show runs, then the window is closed"
fresh_profile 4m
printf '[Debug]\r\nDbgLevel=1\r\n[SETUP]\r\nInterval=30\r\n[RootPath]\r\npixelion=/old\r\n' >"$data/Slide.INI"
cp "$data/Slide.INI" "$work/Slide.before"
"$exe" "$pics/a.jpg" >"$work/stdout" 2>&1 &
pid_app=$!
wait_window '^スライド画面$' 100 "no main window" >/dev/null
fill_disk
close_app
# Whatever could be written: each file is the old one or a new one, whole, and loads.
for f in Slide.INI Setting.INI; do
    [ -s "$data/$f" ] || fail "$f is empty or gone"
done
tr -d '\r' <"$data/Slide.INI" | grep -qx 'DbgLevel=1' || fail "Slide.INI lost [Debug]: $(cat -A "$data/Slide.INI")"
tr -d '\r' <"$data/Slide.INI" | grep -qx 'Interval=30' || fail "Slide.INI lost Interval"
tr -d '\r' <"$data/Slide.INI" | grep -q '^pixelion=' || fail "Slide.INI lost RootPath"
iconv -f CP932 -t UTF-8 "$data/Setting.INI" | tr -d '\r' | grep -q '^pixelion-スライド画面=' ||
    fail "Setting.INI lost the window's place"
strays=$(find "$data" -maxdepth 1 -type f ! -name Slide.INI ! -name Setting.INI)
[ -z "$strays" ] || fail "files left behind: $strays"
echo "disk faults: all steps passed"
