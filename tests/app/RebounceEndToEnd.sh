#!/usr/bin/env bash
# The mastering loop on the built program: check, bounce again to the same file name, check
# again, sign off, report.
#
# Two generated masters are opened from the command line. Once both are in the history, 01 is
# replaced by a different bounce written beside it and renamed over it, as a DAW writes it; the
# window is activated and the keys select the first row and sign it off (Down, Return). The
# verdict must be stored for the new audio's SHA-256, never for the audio that is gone. After a
# clean interrupt, an unattended run on the same history writes the report of the folder: it
# describes the new audio and nothing of the old.
#
# Usage: RebounceEndToEnd.sh <path to the Kestrova executable>
set -euo pipefail

app="${1:?usage: $0 <Kestrova executable>}"

# Runs itself again inside a virtual display of its own (see KeyboardEndToEnd.sh).
if [ -z "${KST_E2E_IN_XVFB:-}" ]; then
    exec env KST_E2E_IN_XVFB=1 xvfb-run -a -n "$((100 + RANDOM % 800))" -s "-screen 0 1920x1080x24 -noreset" "$0" "$@"
fi

e2e_name="RebounceEndToEnd"
. "$(dirname "$0")/EndToEndSupport.sh"
e2e_require xdotool ffmpeg sqlite3 pdftotext sha256sum

first="$work/masters/01-master.wav"
e2e_tone "$first" 220 4
e2e_tone "$work/masters/02-master.wav" 440 4
old_sha="$(sha256sum "$first" | cut -d' ' -f1)"

"$app" "$work/masters" >"$log" 2>&1 &
pid=$!

e2e_wait_for_window
wait_for 240 2 query "SELECT COUNT(*) FROM analyses"

# A new bounce of 01, louder and at another pitch, of the same length: written beside it, then
# renamed over it.
e2e_bounce_over "$first" "$old_sha"

# The desktop activates the window (from the root window to it); the first row is selected and
# signed off at once, whether or not its new analysis has finished.
e2e_activate
xdotool key --clearmodifiers --delay 120 Down Return
sleep 0.3

wait_for 60 "pass" query "SELECT verdict FROM analyses WHERE sha256 = '$new_sha'"
got="$(query "SELECT COALESCE(verdict, 'unset') FROM analyses WHERE sha256 = '$old_sha'")"
[ "$got" = "unset" ] || [ "$got" = "" ] || fail "the verdict was stored for the audio that is gone ($got)"

kill -INT "$pid"
e2e_expect_clean_exit "an interrupt"

# The report of the folder, written by an unattended run on the same history.
report="$work/report.pdf"
out="$(KESTROVA_SELFTEST=1 KESTROVA_OPEN="$work/masters" KESTROVA_REPORT="$report" "$app" 2>>"$log")" ||
    fail "the unattended run failed"
case "$out" in
*"report=ok"*) ;;
*) fail "no report was written: $out" ;;
esac
text="$(pdftotext -layout "$report" - | tr -d ' \n')"
case "$text" in
*"$new_sha"*) ;;
*) fail "the report does not carry the new audio's SHA-256" ;;
esac
case "$text" in
*"$old_sha"*) fail "the report carries the SHA-256 of the audio that is gone" ;;
esac

echo "RebounceEndToEnd: passed"
