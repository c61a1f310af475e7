#!/usr/bin/env bash
# The built program driven with real key presses on a virtual X display.
#
# Three generated masters are opened from the command line; once their analyses are in the
# history, the keys select tracks and sign them off (Down, Return, Down, F), then every other
# key of the window is pressed with and without modifiers, and the whole session is removed
# (Ctrl+A, Delete). The verdicts must reach the history through the keys alone, the program
# must survive every key, and it must end cleanly (exit status 0, no sanitizer report) when it
# is interrupted. A second start is then quit with Ctrl+Q, just as cleanly.
#
# Usage: KeyboardEndToEnd.sh <path to the Kestrova executable> [folder for a screenshot]
# With a folder, the window with its Transport menu open is saved there for a person to look at.
set -euo pipefail

app="${1:?usage: $0 <Kestrova executable> [screenshot folder]}"
shots="${2:-}"

# Runs itself again inside a virtual display of its own: it needs none from the caller, and no
# other test's window can be found (or take the key presses) in it. The search for a free
# display number starts at a random one: end-to-end tests start side by side, and two searches
# from the same number can both take it.
if [ -z "${KST_E2E_IN_XVFB:-}" ]; then
    exec env KST_E2E_IN_XVFB=1 xvfb-run -a -n "$((100 + RANDOM % 800))" -s "-screen 0 1920x1080x24 -noreset" "$0" "$@"
fi

e2e_name="KeyboardEndToEnd"
. "$(dirname "$0")/EndToEndSupport.sh"
e2e_require xdotool ffmpeg sqlite3

last_session="$XDG_CONFIG_HOME/Kestrova/last-session.kestsession"

# Three short stereo masters whose audio (and so whose SHA-256) differs.
n=0
for freq in 220 440 880; do
    n=$((n + 1))
    e2e_tone "$work/masters/0${n}-tone-${freq}.wav" "$freq" 4
done

"$app" "$work/masters" >"$log" 2>&1 &
pid=$!

e2e_wait_for_window

# Every file analysed and in the history.
wait_for 240 3 query "SELECT COUNT(*) FROM analyses"

# The desktop activates the window (focus moves from the root window to it), as a window
# manager does; no click: the keys must work from the start.
e2e_activate
press() {
    xdotool key --clearmodifiers --delay 120 "$@"
    sleep 0.3
}

# Down selects the first row, Return signs it off; Down, F fails the second.
press Down Return
press Down f
wait_for 20 "01-tone-220.wav|pass
02-tone-440.wav|fail
03-tone-880.wav|unset" query "SELECT filename, verdict FROM analyses ORDER BY filename"

# Keys that are not consumed, or that only change what is heard or shown. None may alter a
# verdict: Shift+Return and Ctrl+Return are not "Mark PASS", Shift+F is "Mark FAIL" and there
# is no selection change before it, so the second track stays failed.
press Up shift+Return ctrl+Return shift+space
press m m x d p p l l a a question Escape F1 Escape ctrl+question n 2 1 5 Right Left
press ctrl+comma Escape alt+f ctrl+x
wait_for 10 "01-tone-220.wav|pass
02-tone-440.wav|fail
03-tone-880.wav|unset" query "SELECT filename, verdict FROM analyses ORDER BY filename"

# Shift+F on the first row (Up moved there) fails it: Shift with a letter acts like the letter.
press shift+f
wait_for 10 "fail" query "SELECT verdict FROM analyses WHERE filename = '01-tone-220.wav'"

# Ctrl+A selects every row and Delete removes them all: the autosaved session, written since the
# files were opened, is deleted with the last track. The program stays up.
[ -f "$last_session" ] || fail "no last-session file was written for the opened files"
press ctrl+a Delete
wait_for 10 gone sh -c "[ -e '$last_session' ] && echo present || echo gone"
kill -0 "$pid" 2>/dev/null || fail "the program ended after the keys"

# For a person to look at: the Transport menu, opened from the menu bar, with mono ticked.
if [ -n "$shots" ]; then
    mkdir -p "$shots"
    press m
    xdotool mousemove 90 11 click 1
    sleep 1
    ffmpeg -nostdin -hide_banner -loglevel error -y -f x11grab -video_size 1920x1080 -i "$DISPLAY" \
        -frames:v 1 "$shots/keyboard-e2e-transport-menu.png" || echo "KeyboardEndToEnd: no screenshot taken"
    xdotool key Escape
    sleep 0.3
fi

# An interrupt ends the program through its normal shutdown.
kill -INT "$pid"
e2e_expect_clean_exit "an interrupt"

# Ctrl+Q (File > Quit) takes the close button's road: a second start, left at once with the key.
"$app" >"$log" 2>&1 &
pid=$!
e2e_wait_for_window "the main window for the second start"
window="$(main_window)"
[ -n "$window" ] || fail "the second main window is gone"
xdotool windowfocus --sync "$window" || fail "the second main window could not take the keyboard focus"
# The window hands the focus on to its content on the first turns of its message loop; a key
# pressed in the same instant as the window appears finds no one to take it. So the key is
# pressed again until the program has gone (a second request while it shuts down changes nothing).
for _ in $(seq 1 40); do
    kill -0 "$pid" 2>/dev/null || break
    press ctrl+q
    sleep 0.5
done
kill -0 "$pid" 2>/dev/null && fail "the program did not quit on Ctrl+Q"
e2e_expect_clean_exit "Ctrl+Q"

echo "KeyboardEndToEnd: passed"
