#!/usr/bin/env bash
# The real pixelion as a native Wayland program: a headless sway (wlroots, software rendering)
# as GNOME's and KDE's sessions are Wayland ones. sway refuses to run as root, so as root this
# runs everything as an ordinary user of its own (made when missing). Checks that the show
# starts and is drawn (a screenshot with grim), and that a session, which cannot know where
# its windows are, keeps the places another session stored.
# Usage: wayland.sh <pixelion executable>
set -euo pipefail
exe=$(readlink -f "$1")
for tool in sway swaymsg grim wtype iconv convert compare; do
    command -v $tool >/dev/null || { echo "missing $tool (scripts/install-deps.sh installs it)"; exit 1; }
done
[ -e /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so ] ||
    ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
    { echo "missing Qt's Wayland plugin (qt6-wayland)"; exit 1; }

if [ "$(id -u)" -eq 0 ]; then
    user=pixelion-wayland-test
    made_user=false
    if ! id "$user" >/dev/null 2>&1; then
        useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
        made_user=true
    fi
    work=$(mktemp -d)
    chmod 755 "$work"
    chown "$user" "$work"
    # The program and its default settings must be readable by that user; the build tree
    # under /root may not be.
    mkdir "$work/bin"
    cp "$exe" "$(dirname "$exe")/Slide.INI" "$work/bin/"
    chown -R "$user" "$work/bin"
    status=0
    runuser -u "$user" -- env -i PATH="$PATH" LANG=C.UTF-8 PIXELION_WAYLAND_WORK="$work" \
        bash "$(readlink -f "$0")" "$work/bin/$(basename "$exe")" || status=$?
    rm -rf "$work"
    ! $made_user || userdel "$user" 2>/dev/null || true
    exit $status
fi

work=${PIXELION_WAYLAND_WORK:-$(mktemp -d)}
pid_sway="" pid_app=""
cleanup() {
    [ -n "$pid_app" ] && kill -9 "$pid_app" 2>/dev/null || true
    [ -n "$pid_sway" ] && kill "$pid_sway" 2>/dev/null || true
}
trap cleanup EXIT
fail() {
    echo "FAIL [$step]: $*"
    echo "--- sway"; tail -5 "$work/sway.log" 2>/dev/null || true
    echo "--- program"; tail -5 "$work/stdout" 2>/dev/null || true
    exit 1
}
. "$(dirname "$(readlink -f "$0")")/lib.sh"

export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1
printf 'xwayland disable\noutput HEADLESS-1 resolution 1600x1000 scale 1\n' >"$work/sway.conf"
step=sway
sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
pid_sway=$!
for _ in $(seq 100); do
    socket=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name 'wayland-*' ! -name '*.lock' | head -1)
    [ -n "$socket" ] && break
    sleep 0.1
done
[ -n "$socket" ] || fail "sway did not start"
export WAYLAND_DISPLAY=$(basename "$socket") QT_QPA_PLATFORM=wayland
# A command to the running sway, through its control socket.
swayctl() { swaymsg -s "$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name 'sway-ipc.*.sock' | head -1)" "$@" >/dev/null; }

pics="$work/pics"
mkdir -p "$pics"
convert -size 640x480 xc:'#d02020' "$pics/a.jpg"
export USERPROFILE="$work/profile"
data="$USERPROFILE/ピクセリオン"
mkdir -p "$data"
printf '[Debug]\r\nDbgLevel=4\r\n[SETUP]\r\nInterval=1000\r\n' >"$data/Slide.INI"
# Places another session (X11 or Windows) stored.
printf '[Window_Pos]\r\npixelion-スライド画面=3000,2250,12000,9000\r\npixelion-設定画面=4500,3000,0,0\r\n' |
    iconv -f UTF-8 -t CP932 >"$data/Setting.INI"
log() { iconv -f CP932 -t UTF-8 "$data"/Log/*.dbg 2>/dev/null || true; }
wait_log() { # text, seconds
    for _ in $(seq $(($2 * 10))); do log | grep -qF -- "$1" && return 0; sleep 0.1; done
    fail "no '$1' in the log after $2 s"
}

step="start"
echo "step 1: start with a picture on a native Wayland session, then close it full screen"
"$exe" "$pics/a.jpg" >"$work/stdout" 2>&1 &
pid_app=$!
wait_log "fbShowPic() End" 15
sleep 1
grim "$work/shot.png" || fail "grim took no screenshot"
# The share of the output, in per cent, that is the picture's red: the window fills the
# output (sway tiles it), the picture a good part of the window.
red=$(convert "$work/shot.png" -fuzz 15% -fill black +opaque '#d02020' -fill white -opaque '#d02020' \
    -colorspace gray -format '%[fx:floor(100*mean)]' info:)
[ "$red" -ge 10 ] && [ "$red" -le 90 ] || fail "the picture is not on the screen ($red % of it red)"
swayctl fullscreen enable || fail "sway did not make the window full screen"
sleep 0.5
close_app
main=$(iconv -f CP932 -t UTF-8 "$data/Setting.INI" | tr -d '\r' | sed -n 's/^pixelion-スライド画面=//p')
[ "$main" = "3000,2250,12000,9000" ] ||
    fail "closed while sway held it full screen, it stored $main over 3000,2250,12000,9000"
echo "step 1: passed ($red % of the output is the red picture; closed in full screen, $main kept)"

step="places kept"
echo "step 2: the options dialog opened, then the program ended"
rm -rf "$data/Log"
# Without a picture the menus are enabled: Alt+T, O opens the dialog, as a person would.
"$exe" >"$work/stdout" 2>&1 &
pid_app=$!
wait_log "GetCommandStrig" 15
sleep 1
# One virtual keyboard for the whole sequence: a new one would take the menu's focus away.
wtype -s 300 -M alt t -m alt -s 500 o || fail "wtype failed"
wait_log "frmOption_gfForm_Show() Start" 10
sleep 1
close_app # closes the dialog, then the window, storing both places
log | grep -qF "frmOption_Form_Hide() End" || fail "the dialog did not go through its hide handler"
stored=$(iconv -f CP932 -t UTF-8 "$data/Setting.INI" | tr -d '\r')
main=$(sed -n 's/^pixelion-スライド画面=//p' <<<"$stored")
dialog=$(sed -n 's/^pixelion-設定画面=//p' <<<"$stored")
# sway tiles the window to the output: the place is not known, and the tile's size is not the
# user's; both stay as they were.
[ "$main" = "3000,2250,12000,9000" ] ||
    fail "the main window's stored rectangle became $main (was 3000,2250,12000,9000)"
[ "$dialog" = "4500,3000,0,0" ] || fail "the dialog's stored place became $dialog"
echo "step 2: passed (main window $main, dialog $dialog)"

step="box over full screen"
echo "step 3: a slide that fails in full screen: its box answers the keyboard"
rm -rf "$data/Log"
convert -size 640x480 xc:'#2040e0' "$pics/b.jpg"
"$exe" "$pics/a.jpg" >"$work/stdout" 2>&1 &
pid_app=$!
wait_log "fbShowPic() End" 15
sleep 1
wtype -s 300 -k F11
sleep 1
grim "$work/full.png" || fail "grim took no screenshot"
corner=$(convert "$work/full.png" -format '%[fx:int(255*p{5,995}.r)],%[fx:int(255*p{5,995}.g)],%[fx:int(255*p{5,995}.b)]' info:)
[ "$corner" = "0,0,0" ] || fail "F11 showed no full-screen presentation (corner $corner)"
rm "$pics/b.jpg"
wtype -s 300 -k Right
wait_log "fbShowPic() Err" 10
sleep 1
wtype -s 300 -k Return
for _ in $(seq 50); do
    log | sed -n '/fbShowPic() Err/,$p' | grep -qF "fbShowPic() End" && break
    sleep 0.1
done
log | sed -n '/fbShowPic() Err/,$p' | grep -qF "fbShowPic() End" ||
    fail "the error box over the presentation did not close on Return"
close_app
echo "step 3: passed"

step="scale 2"
echo "step 4: at output scale 2 the picture is drawn at the screen's own pixels"
swayctl output HEADLESS-1 scale 2 || fail "sway did not take scale 2"
rm -rf "$data/Log" "$pics"/*.jpg
# A checkerboard of single pixels: drawn at half the pixels and doubled, as under XWayland, it
# comes out flat grey.
convert -size 1600x1000 pattern:gray50 -quality 100 "$pics/checker.jpg"
convert "$pics/checker.jpg" "$work/checker.png"
"$exe" "$pics/checker.jpg" >"$work/stdout" 2>&1 &
pid_app=$!
wait_log "fbShowPic() End" 15
sleep 1
wtype -s 300 -k F11
sleep 1.5
grim "$work/scaled.png" || fail "grim took no screenshot"
size=$(convert "$work/scaled.png" -format '%wx%h' info:)
[ "$size" = 1600x1000 ] || fail "the screenshot is $size, not the output's 1600x1000 pixels"
# Mean difference from the decoded picture, in levels of 255.
diff=$(compare -metric MAE "$work/scaled.png" "$work/checker.png" null: 2>&1 | sed -E 's/.*\((.*)\)/\1/')
awk -v d="$diff" 'BEGIN { exit !(d * 255 < 3) }' ||
    fail "the full-screen picture differs from the decoded one by $(awk -v d="$diff" 'BEGIN { printf "%.1f", d * 255 }') levels on average"
close_app
echo "step 4: passed (mean difference $(awk -v d="$diff" 'BEGIN { printf "%.2f", d * 255 }') levels)"
echo "wayland: 4 passed, 0 failed"
