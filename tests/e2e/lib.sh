# What the desktop tests share, sourced by them: the tools checked, a work folder and a user,
# a server stopped, the program's window waited for, and the program closed as its close box
# does. The test defines fail() and keeps the program's pid in pid_app.

need_tools() { # tool...
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null ||
            { echo "missing $tool (scripts/install-deps.sh installs it)"; exit 1; }
    done
}

# Stops a server (X, a window manager) and waits for it, at most 5 s before it is killed: one
# still shutting down removes its socket, and with it that of the next test's server if that
# one took the same display number.
stop() { # pid
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null || return 0
    (sleep 5 && kill -9 "$1" 2>/dev/null) &
    local watchdog=$!
    wait "$1" 2>/dev/null || true
    kill "$watchdog" 2>/dev/null || true
}

# Prints the id of the first visible window whose title matches, waiting up to `tenths` tenths
# of a second for it; fails the test with `what` when none comes.
wait_window() { # title-regex tenths what
    local id="" _
    for _ in $(seq "$2"); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) || true
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    fail "$3"
}

# SIGTERM closes the window as its close box does; the program must be gone within 10 s.
close_app() {
    local _
    kill -TERM "$pid_app"
    for _ in $(seq 100); do kill -0 "$pid_app" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid_app" 2>/dev/null && fail "still running 10 s after closing"
    wait "$pid_app" || true
    pid_app=""
}

# A work folder, removed at exit with the program killed if it still runs; sets work, pid_app.
work_folder() {
    work=$(mktemp -d)
    pid_app=""
    trap '[ -n "$pid_app" ] && kill -9 "$pid_app" 2>/dev/null; rm -rf "$work"' EXIT
}

# A fresh user in the work folder with a Slide.INI of the given debug level and interval; sets
# USERPROFILE and data (the program's folder).
new_user() { # debug-level interval
    export USERPROFILE="$work/profile"
    data="$USERPROFILE/ピクセリオン"
    mkdir -p "$data"
    printf '[Debug]\r\nDbgLevel=%s\r\n[SETUP]\r\nInterval=%s\r\n' "$1" "$2" >"$data/Slide.INI"
}
