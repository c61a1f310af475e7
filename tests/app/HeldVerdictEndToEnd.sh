#!/usr/bin/env bash
# A verdict given to a new bounce while its analysis still runs survives a quit at once.
#
# A folder of masters is opened from the command line with one analysis worker. Once 01 is in the
# history, it is replaced by a new bounce (written beside it, renamed over it) while the other
# masters are still queued for analysis, so the new bounce's analysis waits behind them. The
# window is activated, the keys select the first row and sign it off (Down, Return) and quit at
# once (Ctrl+Q). The verdict must not be lost: after the next start, which restores the last
# session, the history holds it under the new audio's SHA-256, never under the old one.
#
# Usage: HeldVerdictEndToEnd.sh <path to the Kestrova executable>
set -euo pipefail

app="${1:?usage: $0 <Kestrova executable>}"

# Runs itself again inside a virtual display of its own (see KeyboardEndToEnd.sh).
if [ -z "${KST_E2E_IN_XVFB:-}" ]; then
    command -v xvfb-run >/dev/null 2>&1 ||
        { echo "HeldVerdictEndToEnd: xvfb-run is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
    exec env KST_E2E_IN_XVFB=1 xvfb-run -a -n "$((100 + RANDOM % 800))" -s "-screen 0 1920x1080x24 -noreset" "$0" "$@"
fi

e2e_name="HeldVerdictEndToEnd"
. "$(dirname "$0")/EndToEndSupport.sh"
e2e_require xdotool ffmpeg sqlite3 sha256sum

first="$work/masters/01-master.wav"
e2e_tone "$first" 220 4
old_sha="$(sha256sum "$first" | cut -d' ' -f1)"

# The masters queued after 01: with one worker, the new bounce's analysis waits behind them.
ahead=12
for n in $(seq 2 $((ahead + 1))); do
    e2e_tone "$work/masters/$(printf '%02d' "$n")-master.wav" $((200 + 40 * n)) 20
done

keep_files() {
    find "$XDG_DATA_HOME/Kestrova" -maxdepth 1 -name 'history-waiting-*.json' -print
}

press() {
    xdotool key --clearmodifiers --delay 120 "$@"
}

# Presses Ctrl+Q until the program has gone: a key pressed while the window hands the focus on
# finds no one to take it (see KeyboardEndToEnd.sh).
quit_by_key() {
    for _ in $(seq 1 40); do
        kill -0 "$pid" 2>/dev/null || break
        press ctrl+q
        sleep 0.25
    done
    kill -0 "$pid" 2>/dev/null && fail "the program did not quit on Ctrl+Q"
    e2e_expect_clean_exit "Ctrl+Q"
}

KESTROVA_JOBS=1 "$app" "$work/masters" >"$log" 2>&1 &
pid=$!

e2e_wait_for_window
wait_for 240 1 query "SELECT COUNT(*) FROM analyses WHERE filename = '01-master.wav'"

# A new bounce of 01, louder and at another pitch: written beside it, then renamed over it.
e2e_bounce_over "$first" "$old_sha"

# The desktop activates the window; the first row is selected and signed off, and the program is
# told to quit at once.
e2e_activate
press Down Return
quit_by_key

# The quit came before the new analysis: nothing is in the history for the new audio yet, and the
# verdict waits on disk.
[ "$(query "SELECT COUNT(*) FROM analyses WHERE sha256 = '$new_sha'")" = "0" ] ||
    fail "the new bounce was analysed before the quit: the verdict was not given while its analysis ran"
[ -n "$(keep_files)" ] || fail "no verdict waits on disk after the quit"
grep -q "01-master.wav" $(keep_files) || fail "the verdict for 01-master.wav is not among those waiting on disk"

# The next start restores the last session; once the new bounce is analysed, its verdict lands.
"$app" >>"$log" 2>&1 &
pid=$!
e2e_wait_for_window "the main window for the second start"
wait_for 300 "pass" query "SELECT verdict FROM analyses WHERE sha256 = '$new_sha'"
got="$(query "SELECT COALESCE(verdict, 'unset') FROM analyses WHERE sha256 = '$old_sha'")"
[ "$got" = "unset" ] || [ "$got" = "" ] || fail "the verdict was stored for the audio that is gone ($got)"
[ -z "$(keep_files)" ] || fail "the verdict still waits on disk after it landed: $(keep_files)"

window="$(main_window)"
[ -n "$window" ] || fail "the second main window is gone"
xdotool windowfocus --sync "$window" || fail "the second main window could not take the keyboard focus"
quit_by_key

echo "HeldVerdictEndToEnd: passed"
