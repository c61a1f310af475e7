#!/usr/bin/env bash
# A master damaged in place and put back with its times, on the built program: the report
# describes it while it is damaged (left out: it could not be decoded) and again once it is back.
#
# Two generated masters are opened from the command line. Once both are in the history, 01 is
# overwritten in place with random bytes of its own size and its times are set back (the file
# keeps its inode, size and modification time: only its status change time tells), and the
# window is activated. The REPORT button then writes a report (the save dialog's default name,
# accepted with Return) that must leave 01 out as a file that could not be decoded. Then 01 is
# put back with `cp -p` from a copy taken before (same bytes and times as when it was analysed),
# the window is activated again and a second report must hold 01 again, with its SHA-256, and
# leave nothing out.
#
# Usage: RestoredFileEndToEnd.sh <path to the Kestrova executable>
set -euo pipefail

app="${1:?usage: $0 <Kestrova executable>}"

# Runs itself again inside a virtual display of its own (see KeyboardEndToEnd.sh).
if [ -z "${KST_E2E_IN_XVFB:-}" ]; then
    command -v xvfb-run >/dev/null 2>&1 || {
        echo "RestoredFileEndToEnd: xvfb-run is not installed (scripts/setup.sh installs it)" >&2
        exit 1
    }
    exec env KST_E2E_IN_XVFB=1 xvfb-run -a -n "$((100 + RANDOM % 800))" -s "-screen 0 1920x1080x24 -noreset" "$0" "$@"
fi

e2e_name="RestoredFileEndToEnd"
. "$(dirname "$0")/EndToEndSupport.sh"
e2e_require xdotool ffmpeg sqlite3 pdftotext sha256sum stat dd cp touch

first="$work/masters/01-master.wav"
e2e_tone "$first" 220 4
e2e_tone "$work/masters/02-master.wav" 440 4
sha="$(sha256sum "$first" | cut -d' ' -f1)"
kept="$work/01-master.kept.wav"
cp -p "$first" "$kept"

# A written PDF is opened in the desktop's viewer: here a stand-in that does nothing.
mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

"$app" "$work/masters" >"$log" 2>&1 &
pid=$!

e2e_wait_for_window
wait_for 240 2 query "SELECT COUNT(*) FROM analyses"

# Clicks REPORT (the header's rightmost button: 80 wide, 12 in from the right edge, centred 24
# below the window's menu bar (24) and title strip (28)), waits for the save dialog and accepts
# its default name with Return; then waits for the report in the home folder.
report() {
    local WINDOW X Y WIDTH HEIGHT SCREEN pdf="$HOME/kestrova-report.pdf"
    rm -f "$pdf"
    eval "$(xdotool getwindowgeometry --shell "$(main_window)")"
    xdotool mousemove --sync $((X + WIDTH - 52)) $((Y + 76)) click 1
    e2e_wait_for_window "the save dialog" 'Save KST report' 120
    local dialog
    dialog="$(xdotool search --onlyvisible --name 'Save KST report' | tail -n 1)"
    xdotool windowfocus --sync "$dialog" || true
    xdotool key --clearmodifiers Return
    for _ in $(seq 1 240); do
        [ -s "$pdf" ] && break
        kill -0 "$pid" 2>/dev/null || fail "the program ended while the report was written"
        sleep 0.5
    done
    [ -s "$pdf" ] || fail "no report was written to $pdf"
    sleep 0.5 # the renderer moves the finished file into place; its size is settled then
    pdftotext -layout "$pdf" - | tr -d ' \n'
}

facts() {
    stat -c '%i %s %Y' "$1"
}

# Damaged in place: random bytes of its own size over it, then its times set back.
before="$(facts "$first")"
dd if=/dev/urandom of="$first" bs="$(stat -c %s "$first")" count=1 conv=notrunc iflag=fullblock status=none
touch -r "$kept" "$first"
[ "$(facts "$first")" = "$before" ] || fail "the damaged file does not keep its inode, size and time"

e2e_activate
text="$(report)"
case "$text" in
*"01-master.wav"*"couldnotbedecoded"*) ;;
*) fail "the report of the damaged file does not leave it out as not decoded: $text" ;;
esac

# Put back as it was analysed: the same bytes and times.
cp -p "$kept" "$first"
[ "$(facts "$first")" = "$before" ] || fail "the restored file does not keep its inode, size and time"
[ "$(sha256sum "$first" | cut -d' ' -f1)" = "$sha" ] || fail "the restored file is not the original"

e2e_activate
text="$(report)"
case "$text" in
*"$sha"*) ;;
*) fail "the report after the restore does not hold 01 again: $text" ;;
esac
case "$text" in
*"notinthisreport"* | *"NOTINTHISREPORT"* | *"couldnotbedecoded"*) fail "the report after the restore leaves a file out: $text" ;;
esac

kill -INT "$pid"
e2e_expect_clean_exit "an interrupt"

echo "RestoredFileEndToEnd: passed"
