#!/usr/bin/env bash
# The built program's main window under a window manager (openbox), on a virtual X display of
# 1366 x 768 and on one of 1920 x 1080.
#
# A window manager puts its frame (title bar and borders) around the window and announces the
# frame's size only once it has framed it. Once it has, the whole window, frame included, must
# lie in the work area and fill it, and it must stay there. The outer geometry is the client
# window's place and size (xwininfo) grown by the frame the window manager announces
# (_NET_FRAME_EXTENTS), compared with the root window's _NET_WORKAREA.
#
# Usage: WindowFitEndToEnd.sh <path to the Kestrova executable> [folder for screenshots]
# With a folder, the screen at each size is saved there for a person to look at.
set -euo pipefail

app="${1:?usage: $0 <Kestrova executable> [screenshot folder]}"
shots="${2:-}"

# Runs itself again inside a virtual display of its own for each screen size: it needs none from
# the caller, and no other test's window (or window manager) is in it.
if [ -z "${KST_WINDOW_FIT_SIZE:-}" ]; then
    for size in 1366x768 1920x1080; do
        KST_WINDOW_FIT_SIZE="$size" xvfb-run -a -s "-screen 0 ${size}x24" "$0" "$@"
    done
    echo "WindowFitEndToEnd: passed"
    exit 0
fi
size="$KST_WINDOW_FIT_SIZE"

e2e_name="WindowFitEndToEnd ($size)"
. "$(dirname "$0")/EndToEndSupport.sh"
e2e_require openbox xprop xwininfo xdotool ffmpeg

# Two short masters, so that the window shows the session view with its table and meters.
for freq in 220 440; do
    e2e_tone "$work/masters/tone-${freq}.wav" "$freq" 2
done

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" || {
    cat "$work/openbox.log" >&2
    fail "openbox did not start"
}

# The numbers of an X property, one per line ("_NET_WORKAREA(CARDINAL) = 0, 0, 1366, 768").
numbers_of() {
    sed -n 's/^[^=]*= *//p' | tr ',' '\n' | tr -d ' ' | grep -E '^[0-9]+$' || true
}

read -r work_x work_y work_w work_h <<<"$(xprop -root _NET_WORKAREA | numbers_of | head -n 4 | tr '\n' ' ')"
[ -n "${work_h:-}" ] || fail "the window manager announces no work area"

"$app" "$work/masters" >"$log" 2>&1 &
pid=$!

main_window() {
    xdotool search --onlyvisible --name '^Kestrova$' 2>/dev/null | tail -n 1
}
timeout 60 xdotool search --sync --onlyvisible --name '^Kestrova$' >/dev/null ||
    fail "the main window did not appear"

# The outer geometry "x y width height" of the main window, frame included; empty while the
# window manager has announced no frame.
outer_geometry() {
    local window info left right top bottom x y w h
    window="$(main_window)"
    [ -n "$window" ] || return 0
    read -r left right top bottom <<<"$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | numbers_of | tr '\n' ' ')"
    [ -n "${bottom:-}" ] || return 0
    info="$(xwininfo -id "$window" 2>/dev/null)" || return 0
    x="$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")"
    y="$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")"
    w="$(sed -n 's/^ *Width: *//p' <<<"$info")"
    h="$(sed -n 's/^ *Height: *//p' <<<"$info")"
    echo "$((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))"
}

# The whole window lies in the work area and fills it (within 4 pixels at each edge).
fits() {
    local x y w h
    read -r x y w h <<<"$1"
    [ -n "${h:-}" ] || return 1
    [ "$x" -ge "$work_x" ] && [ "$y" -ge "$work_y" ] &&
        [ $((x + w)) -le $((work_x + work_w)) ] && [ $((y + h)) -le $((work_y + work_h)) ] &&
        [ $((x - work_x)) -le 4 ] && [ $((y - work_y)) -le 4 ] &&
        [ $((work_x + work_w - x - w)) -le 4 ] && [ $((work_y + work_h - y - h)) -le 4 ]
}

geometry=""
for _ in $(seq 1 150); do
    kill -0 "$pid" 2>/dev/null || fail "the program ended early"
    geometry="$(outer_geometry)"
    fits "$geometry" && break
    sleep 0.2
done
fits "$geometry" ||
    fail "the window with its frame is at [${geometry:-no frame announced}] (x y width height), not in the work area [$work_x $work_y $work_w $work_h]"

# It stays there once the program has settled (the analyses done, the placement over).
sleep 6
geometry="$(outer_geometry)"
fits "$geometry" ||
    fail "the window moved out of the work area [$work_x $work_y $work_w $work_h] to [$geometry]"

if [ -n "$shots" ]; then
    mkdir -p "$shots"
    ffmpeg -nostdin -hide_banner -loglevel error -y -f x11grab -video_size "$size" -i "$DISPLAY" \
        -frames:v 1 "$shots/window-fit-$size.png" || echo "WindowFitEndToEnd: no screenshot taken"
fi

# An interrupt ends the program through its normal shutdown.
kill -INT "$pid"
e2e_expect_clean_exit "an interrupt"

echo "WindowFitEndToEnd ($size): the window with its frame fills the work area [$work_x $work_y $work_w $work_h]"
