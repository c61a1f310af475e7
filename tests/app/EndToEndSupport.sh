# Shared by the end-to-end scripts that run the built program on a virtual X display; sourced,
# not run. Before sourcing, a script sets `e2e_name` (its name in messages).
#
# After sourcing: `work` is a scratch folder removed at exit with HOME, XDG_CONFIG_HOME and
# XDG_DATA_HOME in it, `log` takes the program's output, `pid` is the program's process (killed
# at exit when still running) and `wm` a window manager's (likewise). The sanitizers abort at
# their first report unless the caller set them up otherwise.

# Fails with a message naming the script when one of the tools is not installed.
e2e_require() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "$e2e_name: $tool is not installed (scripts/setup.sh installs it)" >&2
            exit 1
        fi
    done
}

# Fails the same way when python3 cannot import one of the modules: Debian ships parts of its
# standard library (tkinter, for one) in packages of their own.
e2e_require_python() {
    e2e_require python3
    local module
    for module in "$@"; do
        if ! python3 -c "import $module" >/dev/null 2>&1; then
            echo "$e2e_name: python3 cannot import $module (scripts/setup.sh installs what the tests use)" >&2
            exit 1
        fi
    done
}

work="$(mktemp -d)"
pid=""
wm=""
e2e_cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
    fi
    if [ -n "$wm" ] && kill -0 "$wm" 2>/dev/null; then
        kill "$wm" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap e2e_cleanup EXIT

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$work/masters"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
log="$work/app.log"

# Says what failed, shows the program's output and ends the script.
fail() {
    echo "$e2e_name: $*" >&2
    echo "---- program output ----" >&2
    cat "$log" >&2 || true
    exit 1
}

# Polls a command until it prints the wanted text, up to a number of seconds: wait_for <seconds>
# <wanted> <command...>. Fails when the program (`pid`, once started) ends meanwhile.
wait_for() {
    local seconds="$1" wanted="$2"
    shift 2
    local deadline=$((SECONDS + seconds)) got=""
    while [ "$SECONDS" -lt "$deadline" ]; do
        got="$("$@" 2>/dev/null || true)"
        [ "$got" = "$wanted" ] && return 0
        [ -z "$pid" ] || kill -0 "$pid" 2>/dev/null || fail "the program ended early (waiting for: $wanted)"
        sleep 0.5
    done
    fail "timed out waiting for [$wanted]; last seen [$got]"
}

# The main window, visible and named; its X window may be replaced while it is being set up, so
# callers look it up again where they use it.
main_window() {
    xdotool search --onlyvisible --name '^Kestrova$' 2>/dev/null | tail -n 1 || true
}

# The history the program writes, and a read of it that takes no lock: query <sql>.
history="$XDG_DATA_HOME/Kestrova/history.sqlite"
query() {
    sqlite3 -readonly "$history" "$1"
}

# Waits up to `seconds` (a minute) for a visible window named like `pattern` (the main window);
# fails naming `what` when none shows: e2e_wait_for_window [what [pattern [seconds]]].
e2e_wait_for_window() {
    local what="${1:-the main window}" pattern="${2:-^Kestrova\$}" until=$((SECONDS + ${3:-60}))
    # A fresh search each time: xdotool stops with an X error when a window goes away while it
    # walks the tree (a window manager starting up, a program opening its window), which is no
    # answer either way.
    while [ "$SECONDS" -lt "$until" ]; do
        [ -n "$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1)" ] && return 0
        sleep 0.2
    done
    fail "$what did not appear"
}

# The desktop activates the main window: the keyboard focus leaves for the root window and comes
# back to it, as a window manager moves it. Sets `window`.
e2e_activate() {
    window="$(main_window)"
    [ -n "$window" ] || fail "the main window is gone"
    xdotool windowfocus --sync "$(xdotool search --maxdepth 0 '.*' 2>/dev/null | head -n 1)"
    xdotool windowraise "$window"
    xdotool windowfocus --sync "$window" || fail "the main window could not take the keyboard focus"
}

# A new bounce over a master, louder and at another pitch, of 4 s: written beside it, then renamed
# over it as a bounce is. Sets `new_sha`: e2e_bounce_over <file> <its old SHA-256>.
e2e_bounce_over() {
    local part
    part="$(dirname "$1")/.$(basename "$1" .wav).part.wav"
    ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "sine=frequency=330:duration=4:sample_rate=48000" \
        -filter:a "volume=-1dB" -ac 2 -c:a pcm_s24le "$part"
    mv "$part" "$1"
    new_sha="$(sha256sum "$1" | cut -d' ' -f1)"
    [ "$new_sha" != "$2" ] || fail "the new bounce has the old bytes"
}

# A stereo 24-bit WAV of a sine at -12 dBFS: e2e_tone <file> <frequency> <seconds>.
e2e_tone() {
    ffmpeg -nostdin -hide_banner -loglevel error -f lavfi \
        -i "sine=frequency=$2:duration=$3:sample_rate=48000" \
        -filter:a "volume=-12dB" -ac 2 -c:a pcm_s24le "$1"
}

# Waits up to a minute for the program (`pid`) to end after it was asked to quit, then checks
# that it ended cleanly: exit status 0 and no sanitizer report. `what` names the request.
e2e_expect_clean_exit() {
    local what="$1" status=0
    for _ in $(seq 1 120); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.5
    done
    kill -0 "$pid" 2>/dev/null && fail "the program did not quit after $what"
    wait "$pid" || status=$?
    pid=""
    [ "$status" -eq 0 ] || fail "the program exited with status $status after $what"
    if grep -q "Sanitizer" "$log"; then
        fail "a sanitizer reported a fault (after $what)"
    fi
}
