#!/usr/bin/env bash
# Two real windows (two processes of the built program) on one program folder, driven with real
# key presses and clicks on a virtual X display.
#
# settings: both windows are open from the start. Window 1 sets the studio name. Window 2 is
#   then activated while the settings folder is locked (as while window 1 is saving), so it
#   cannot look at the file before the engineer's name is typed into it; its save must write
#   that name onto what the file holds, keeping window 1's studio name. Window 1, activated
#   again, shows the engineer's name in its open panel (copied from the field to the clipboard).
# verdicts: window A analyses a master. With the history locked by another program, window B
#   marks that master FAIL (the verdict waits in B's keep file) and is killed. Once the lock is
#   gone, window A marks it PASS, which is stored. The next start takes over B's keep file: the
#   history keeps the newer PASS, and the status line says that B's FAIL was not taken and why.
#
# Usage: TwoWindowsEndToEnd.sh <path to the Kestrova executable> settings|verdicts
set -euo pipefail

app="${1:?usage: $0 <Kestrova executable> settings|verdicts}"
scenario="${2:?usage: $0 <Kestrova executable> settings|verdicts}"

# Runs itself again inside a virtual display of its own (see KeyboardEndToEnd.sh). Keys do not
# repeat there: on a loaded machine xdotool may be held up between a key's press and its
# release for longer than the usual repeat delay, and a repeated Ctrl+, closes the panel again.
if [ -z "${KST_E2E_IN_XVFB:-}" ]; then
    exec env KST_E2E_IN_XVFB=1 xvfb-run -a -n "$((100 + RANDOM % 800))" -s "-screen 0 1920x1080x24 -ardelay 60000 -noreset" "$0" "$@"
fi

e2e_name="TwoWindowsEndToEnd ($scenario)"
. "$(dirname "$0")/EndToEndSupport.sh"
e2e_require xdotool flock timeout xclip
e2e_require_python json

# The second window's process, killed at exit like the first (`pid`, from the support).
other=""
helper=""
two_windows_cleanup() {
    local p
    for p in "$other" "$helper"; do
        if [ -n "$p" ] && kill -0 "$p" 2>/dev/null; then
            kill -KILL "$p" 2>/dev/null || true
        fi
    done
    e2e_cleanup
}
trap two_windows_cleanup EXIT

# The visible main window of one process (its title is the studio name once one is set).
window_of() {
    xdotool search --all --onlyvisible --pid "$1" --name "${2:-.*}" 2>/dev/null | tail -n 1 || true
}

# Starts the program with the given arguments in the background, its output going to the log;
# waits for its window to be set up. A new window creates its X window, may replace it once, and
# takes the keyboard focus each time; on a loaded machine that can happen seconds after the first
# one appeared. The window counts as set up once the same X window, at the same place, has held
# the focus for 1.5 s. Sets `started`.
start_window() {
    "$app" "$@" >>"$log" 2>&1 &
    started=$!
    local _ window="" before="" now="" steady=0
    for _ in $(seq 1 120); do
        window="$(window_of "$started" '^Kestrova$')"
        [ -n "$window" ] && break
        kill -0 "$started" 2>/dev/null || fail "a window's process ended before its window appeared"
        sleep 0.5
    done
    [ -n "$window" ] || fail "the window of process $started did not appear"
    for _ in $(seq 1 120); do
        sleep 0.5
        window="$(window_of "$started" '^Kestrova$')"
        now="$window $( (xdotool getwindowgeometry "$window" 2>/dev/null || true) | tr -d '\n')"
        if [ "$now" = "$before" ] && [ "$(xdotool getwindowfocus -f 2>/dev/null || true)" = "$window" ]; then
            steady=$((steady + 1))
            [ "$steady" -ge 3 ] && return 0
        else
            steady=0
        fi
        before="$now"
    done
    fail "the window of process $started did not settle"
}

# Makes the window of a process the active one, as a desktop does when it is clicked: focus
# leaves for the root window, the window comes to the top and takes the focus. Tried again
# while the focus does not stay there (another window still setting itself up takes it).
activate() {
    local _ window
    for _ in $(seq 1 20); do
        window="$(window_of "$1")"
        [ -n "$window" ] || fail "the window of process $1 is gone"
        xdotool windowfocus --sync "$root"
        xdotool windowraise "$window"
        xdotool windowfocus --sync "$window" || fail "the window of process $1 could not take the keyboard focus"
        sleep 0.5
        [ "$(xdotool getwindowfocus -f 2>/dev/null || true)" = "$window" ] &&
            [ "$(window_of "$1")" = "$window" ] && return 0
    done
    fail "the window of process $1 does not keep the keyboard focus"
}

press() {
    xdotool key --clearmodifiers --delay 120 "$@"
    sleep 0.3
}

root="$(xdotool search --maxdepth 0 '.*' 2>/dev/null | head -n 1)"

# ---------------------------------------------------------------------------------------------
settings_scenario() {
    local folder="$XDG_CONFIG_HOME/Kestrova"
    local settings="$folder/settings.json"
    local first second

    field_of_settings() {
        python3 -c 'import json, sys; print(json.load(open(sys.argv[1], encoding="utf-8-sig")).get(sys.argv[2], ""))' \
            "$settings" "$1"
    }

    # Clicks into a field of the open settings panel of a process's window: 0 studio name,
    # 1 engineer name. The panel's card (460 x 320) is centred on the area below the window's
    # menu bar (24), title strip and header (76 together) and above the status line (22),
    # inset 8 at the top and at the bottom; the fields lie 68 and 126 below the card's top,
    # 30 high, 412 wide from 24 inside its left edge. The click lands at the field's right end,
    # past any text.
    click_field() {
        local WINDOW X Y WIDTH HEIGHT SCREEN card_x card_y
        eval "$(xdotool getwindowgeometry --shell "$(window_of "$1")")"
        card_x=$((X + 12 + (WIDTH - 24 - 460) / 2))
        card_y=$((Y + 24 + 84 + (HEIGHT - 24 - 114 - 320) / 2))
        xdotool mousemove --sync $((card_x + 24 + 400)) $((card_y + 68 + 58 * $2 + 15)) click 1
        sleep 0.3
    }

    start_window
    pid="$started"
    first="$pid"
    start_window
    other="$started"
    second="$other"

    # Window 1 opens its settings and types the studio name; every key saves.
    activate "$first"
    press ctrl+comma
    click_field "$first" 0
    xdotool type --delay 60 "Northlight Mastering"
    wait_for 20 "Northlight Mastering" field_of_settings studio_name

    # Window 2, open all along, is activated while the folder is locked, and its engineer's
    # name is typed at once: its saves meet the lock, are tried again once it goes, and must keep
    # the studio name.
    mkdir -p "$folder"
    flock "$folder" sh -c 'while [ ! -e "$1" ]; do sleep 0.05; done' locker "$work/release" &
    helper=$!
    sleep 0.5
    activate "$second"
    press ctrl+comma
    click_field "$second" 1
    # The lock goes a second after the typing begins: well within the 2 s a save is tried again
    # for, however slowly the keys arrive, so the save is tried again and then merges.
    (
        sleep 1
        touch "$work/release"
    ) &
    xdotool type --delay 60 "Rowan Ashby"
    wait "$helper" || true
    helper=""
    wait_for 20 "Rowan Ashby" field_of_settings engineer_name
    sleep 1
    [ "$(field_of_settings studio_name)" = "Northlight Mastering" ] ||
        fail "window 2's save dropped window 1's studio name: $(cat "$settings")"

    # Window 1 is activated again: its open panel shows the engineer's name. The field's text is
    # selected and copied; the clipboard is read from the display.
    activate "$first"
    click_field "$first" 1
    press Home shift+End ctrl+c
    local shown
    shown="$(timeout 10 xclip -selection clipboard -out 2>"$work/clipboard.err")" ||
        fail "the clipboard could not be read after copying window 1's field: $(cat "$work/clipboard.err")"
    [ "$shown" = "Rowan Ashby" ] || fail "window 1's panel shows [$shown] as the engineer's name"

    # Both end cleanly, and the file still holds both edits.
    kill -INT "$second"
    kill -INT "$first"
    pid="$second"
    e2e_expect_clean_exit "an interrupt (window 2)"
    other=""
    pid="$first"
    e2e_expect_clean_exit "an interrupt (window 1)"
    [ "$(field_of_settings studio_name)" = "Northlight Mastering" ] || fail "the studio name is gone after quitting"
    [ "$(field_of_settings engineer_name)" = "Rowan Ashby" ] || fail "the engineer's name is gone after quitting"
}

# ---------------------------------------------------------------------------------------------
verdicts_scenario() {
    e2e_require ffmpeg sqlite3 sha256sum
    local history="$XDG_DATA_HOME/Kestrova/history.sqlite"
    local master="$work/masters/01-master.wav"
    e2e_tone "$master" 330 2
    local sha
    sha="$(sha256sum "$master" | cut -d' ' -f1)"
    local window_a window_b keep

    query() {
        sqlite3 -readonly "$history" "$1"
    }
    verdict_of_master() {
        query "SELECT COALESCE(verdict, '') FROM analyses WHERE sha256 = '$sha'"
    }
    keep_file_of() {
        find "$XDG_DATA_HOME/Kestrova" -maxdepth 1 -name "history-waiting-$1-*.json" 2>/dev/null | head -n 1
    }

    start_window "$work/masters"
    pid="$started"
    window_a="$pid"
    wait_for 120 1 query "SELECT COUNT(*) FROM analyses"

    # Another program holds the history's write lock.
    mkfifo "$work/sql"
    sqlite3 "$history" <"$work/sql" >"$work/sql.out" 2>&1 &
    helper=$!
    exec 3>"$work/sql"
    printf "BEGIN IMMEDIATE;\nSELECT 'locked';\n" >&3
    wait_for 20 locked cat "$work/sql.out"

    # Window B marks the master FAIL (first row, F) once its row is there: the verdict waits in
    # B's keep file. Then B is killed.
    start_window "$work/masters"
    other="$started"
    window_b="$other"
    keep=""
    for _ in $(seq 1 60); do
        activate "$window_b"
        press Down f
        keep="$(keep_file_of "$window_b")"
        [ -n "$keep" ] && grep -qi fail "$keep" && break
        sleep 1
    done
    [ -n "$keep" ] || fail "window B kept no waiting verdict"
    grep -qi fail "$keep" || fail "window B's keep file holds no FAIL: $(cat "$keep")"
    kill -KILL "$window_b"
    wait "$window_b" 2>/dev/null || true
    other=""
    [ -e "$keep" ] || fail "window B's keep file went with it"

    # The lock goes; window A marks the master PASS, which is stored.
    printf "COMMIT;\n" >&3
    exec 3>&-
    wait "$helper" || true
    helper=""

    activate "$window_a"
    press Down Return
    wait_for 20 pass verdict_of_master
    kill -INT "$window_a"
    e2e_expect_clean_exit "an interrupt (window A)"

    # The next start takes over B's keep file: the newer PASS stays, and the status line says
    # what was not taken and why.
    local out status
    out="$(KESTROVA_SELFTEST=1 KESTROVA_OPEN="$work/masters" KESTROVA_STATUS_FILE="$work/status.txt" "$app" 2>>"$log")" ||
        fail "the next start failed: $out"
    case "$out" in
    *KESTROVA_SELFTEST_OK*) ;;
    *) fail "the next start did not finish: $out" ;;
    esac
    [ "$(verdict_of_master)" = "pass" ] || fail "the history holds [$(verdict_of_master)] instead of the newer PASS"
    status="$(cat "$work/status.txt" 2>/dev/null || true)"
    case "$status" in
    *"NOT taken"*"01-master.wav FAIL: a later verdict (PASS) is in the history"*) ;;
    *) fail "the status line does not say that B's FAIL was not taken: [$status]" ;;
    esac
    [ -z "$(keep_file_of "$window_b")" ] || fail "B's keep file is still there after it was taken over"
}

case "$scenario" in
settings) settings_scenario ;;
verdicts) verdicts_scenario ;;
*) fail "unknown scenario $scenario" ;;
esac

echo "$e2e_name: passed"
