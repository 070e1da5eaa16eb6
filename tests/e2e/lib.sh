# What the desktop tests share, sourced by them: the program's window waited for, and the
# program closed as its close box does. The test defines fail() and keeps the program's pid in
# pid_app.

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
