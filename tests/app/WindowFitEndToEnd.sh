#!/usr/bin/env bash
# The built program's main window under window managers with a panel (fluxbox's toolbar,
# icewm's taskbar) and without one (openbox), at several screen sizes, each case on a virtual X
# display of its own; and on a 3840 x 2160 screen whose X resources ask for 192 dots per inch.
#
# A window manager puts its frame (title bar and borders) around the window and announces the
# frame's size only once it has framed it. Once it has, the whole window, frame included, must
# lie in the work area (the screen less the panel) and fill it, and it must stay there, also
# after it was maximised and restored. The outer geometry is the client window's place and size
# (xwininfo) grown by the frame the window manager announces (_NET_FRAME_EXTENTS), compared with
# the root window's _NET_WORKAREA. The program's start-up dump says the scale it draws at.
#
# Usage: WindowFitEndToEnd.sh <path to the Kestrova executable> [folder for screenshots]
# With a folder, the screen of each case is saved there for a person to look at.
set -euo pipefail

app="${1:?usage: $0 <Kestrova executable> [screenshot folder]}"
shots="${2:-}"

# Each case: window manager, screen size, Xft.dpi (- for none), whether the window manager
# keeps a panel, and the scale the program must draw at.
cases=(
    "fluxbox 1280x720 - panel 1"
    "fluxbox 1600x900 - panel 1"
    "icewm 2560x1440 - panel 1"
    "openbox 1024x768 - none 1"
    "openbox 1920x1080 - none 1"
    "fluxbox 3840x2160 192 panel 2"
)

# Runs itself again inside a virtual display of its own for each case: it needs none from the
# caller, and no other test's window (or window manager) is in it.
# A case whose window manager could not reach the virtual display started for it (exit 75) runs
# once more on another display: that is the virtual server failing, not the program.
if [ -z "${KST_WINDOW_FIT_CASE:-}" ]; then
    for c in "${cases[@]}"; do
        read -r _ size _ <<<"$c"
        for attempt in 1 2; do
            status=0
            KST_WINDOW_FIT_CASE="$c" xvfb-run -a -n "$((100 + RANDOM % 800))" -s "-screen 0 ${size}x24 -noreset" "$0" "$@" ||
                status=$?
            [ "$status" -eq 75 ] && [ "$attempt" -eq 1 ] && continue
            [ "$status" -eq 0 ] || exit "$status"
            break
        done
    done
    echo "WindowFitEndToEnd: passed"
    exit 0
fi
read -r wm_name size dpi panel scale <<<"$KST_WINDOW_FIT_CASE"
screen_w="${size%x*}"
screen_h="${size#*x}"

label="$wm_name-$size"
[ "$dpi" = "-" ] || label="$label-dpi$dpi"
e2e_name="WindowFitEndToEnd ($label)"
. "$(dirname "$0")/EndToEndSupport.sh"
e2e_require "$wm_name" xprop xwininfo xdotool xrdb ffmpeg
e2e_require_python ctypes

# Two short masters, so that the window shows the session view with its table and meters.
for freq in 220 440; do
    e2e_tone "$work/masters/tone-${freq}.wav" "$freq" 2
done

case "$wm_name" in
    openbox) openbox --sm-disable >"$work/wm.log" 2>&1 & ;;
    *) "$wm_name" >"$work/wm.log" 2>&1 & ;;
esac
wm=$!

# The numbers of an X property, one per line ("_NET_WORKAREA(CARDINAL) = 0, 0, 1366, 768").
numbers_of() {
    sed -n 's/^[^=]*= *//p' | tr ',' '\n' | tr -d ' ' | grep -E '^[0-9]+$' || true
}

work_area() {
    xprop -root _NET_WORKAREA 2>/dev/null | numbers_of | head -n 4 | tr '\n' ' '
}

# The window manager is up once it names itself and announces its work area; one with a panel
# has taken the panel's room out of it.
ready=""
for _ in $(seq 1 100); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
        read -r work_x work_y work_w work_h <<<"$(work_area)"
        if [ -n "${work_h:-}" ]; then
            if [ "$panel" = "none" ] || [ $((work_w * work_h)) -lt $((screen_w * screen_h)) ]; then
                ready=1
                break
            fi
        fi
    fi
    sleep 0.1
done
[ -n "$ready" ] || {
    cat "$work/wm.log" >&2
    if ! kill -0 "$wm" 2>/dev/null && grep -qiE "connect to XServer|open the display|can't open display" "$work/wm.log"; then
        echo "$e2e_name: $wm_name could not reach the display $DISPLAY" >&2
        exit 75
    fi
    fail "$wm_name did not start, or announced no work area (with its panel: ${panel})"
}
# A panel's room settles within moments of the window manager's start.
sleep 0.5
read -r work_x work_y work_w work_h <<<"$(work_area)"

# Only now, while the window manager holds a connection: the X server resets its resources
# when its last client leaves.
if [ "$dpi" != "-" ]; then
    xrdb -merge <<<"Xft.dpi: $dpi"
fi

KESTROVA_DUMP_HEADER=1 "$app" "$work/masters" >"$log" 2>&1 &
pid=$!

# Asked again until it answers: a search fails outright when a window it looks at goes away
# meanwhile (the window manager's own come and go at its start).
appeared=$((SECONDS + 60))
until [ -n "$(main_window)" ]; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended early"
    [ $SECONDS -lt $appeared ] || fail "the main window did not appear"
    sleep 0.2
done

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

# Waits up to `seconds` for the window to fit; fails with `what` when it does not.
expect_fit() {
    local what="$1" until=$((SECONDS + $2)) geometry=""
    while [ $SECONDS -lt $until ]; do
        kill -0 "$pid" 2>/dev/null || fail "the program ended early"
        geometry="$(outer_geometry)"
        fits "$geometry" && return 0
        sleep 0.2
    done
    fail "$what: the window with its frame is at [${geometry:-no frame announced}] (x y width height), not in the work area [$work_x $work_y $work_w $work_h]"
}

# Asks the window manager to maximise (add) or restore (remove) the window, as its maximise
# button does: a _NET_WM_STATE message to the root window.
maximised() {
    python3 - "$1" "$(main_window)" <<'PY'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = x.XOpenDisplay(None)
if not display:
    sys.exit("no display")
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.send_event = 1
event.xclient.display = display
event.xclient.window = int(sys.argv[2])
event.xclient.message_type = x.XInternAtom(display, b"_NET_WM_STATE", 0)
event.xclient.format = 32
event.xclient.data[0] = 1 if sys.argv[1] == "add" else 0
event.xclient.data[1] = x.XInternAtom(display, b"_NET_WM_STATE_MAXIMIZED_HORZ", 0)
event.xclient.data[2] = x.XInternAtom(display, b"_NET_WM_STATE_MAXIMIZED_VERT", 0)
event.xclient.data[3] = 1
# SubstructureRedirectMask | SubstructureNotifyMask
x.XSendEvent(display, x.XDefaultRootWindow(display), 0, (1 << 20) | (1 << 19), ctypes.byref(event))
x.XFlush(display)
x.XCloseDisplay(display)
PY
}

is_maximised() {
    xprop -id "$(main_window)" _NET_WM_STATE 2>/dev/null | grep -q "_NET_WM_STATE_MAXIMIZED_VERT"
}

expect_fit "at the start" 30
placed_at="$(outer_geometry)"
placed_since=$SECONDS

# The program draws at the scale the desktop asks for.
for _ in $(seq 1 50); do
    grep -q "^HDR display" "$log" && break
    sleep 0.1
done
grep -q "^HDR display .* scale=$scale\$" "$log" ||
    fail "the program does not draw at scale $scale: $(grep '^HDR display' "$log" || echo 'no display line')"

# Maximised and restored, the window comes back to where it was put: in the work area.
maximised add
for _ in $(seq 1 50); do
    is_maximised && break
    sleep 0.1
done
is_maximised || fail "$wm_name did not maximise the window"
sleep 0.5
maximised remove
for _ in $(seq 1 50); do
    is_maximised || break
    sleep 0.1
done
expect_fit "after a restore" 10
restored_at="$(outer_geometry)"
[ "$restored_at" = "$placed_at" ] ||
    fail "restored to [$restored_at], not to where it was put [$placed_at]"

# It stays there once the program has settled (the analyses done, the placement over: its watch
# for the frame ends within 5 seconds of the start).
settle=$((6 - (SECONDS - placed_since)))
[ "$settle" -gt 0 ] && sleep "$settle"
geometry="$(outer_geometry)"
fits "$geometry" ||
    fail "the window moved out of the work area [$work_x $work_y $work_w $work_h] to [$geometry]"

if [ -n "$shots" ]; then
    mkdir -p "$shots"
    ffmpeg -nostdin -hide_banner -loglevel error -y -f x11grab -video_size "$size" -i "$DISPLAY" \
        -frames:v 1 "$shots/window-fit-$label.png" || echo "WindowFitEndToEnd: no screenshot taken"
fi

# An interrupt ends the program through its normal shutdown.
kill -INT "$pid"
e2e_expect_clean_exit "an interrupt"

echo "$e2e_name: the window with its frame fills the work area [$work_x $work_y $work_w $work_h] at scale $scale"
