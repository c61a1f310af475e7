#!/usr/bin/env bash
# The built program's main window at laptop sizes and at 2x, under window managers with a panel:
# fluxbox's toolbar on a 1280 x 720 screen, icewm's taskbar on a 1024 x 768 one, and fluxbox on a
# 3840 x 2160 screen whose X resources ask for 192 dots per inch; each case on a virtual X display
# of its own.
#
# Three generated masters are opened; once they are analysed, a fourth file is dropped on the
# first row (the null test runs and its band opens) and A is pressed. The album band must then
# come on screen, at least as tall as it can be read in, with the difference band's result: the
# album band is found on the screenshots by its face colour, down a column of pixels at the
# bands' left edge, before and after A; the difference band by its badge. The smallest size the window gives the window manager
# (WM_NORMAL_HINTS) must be the program's logical minimum at the scale it draws, less the frame.
#
# Usage: LaptopLayoutEndToEnd.sh <path to the Kestrova executable> [folder for screenshots]
# With a folder, the main view, the album view with the difference band and the settings of
# each case are saved there for a person to look at.
set -euo pipefail

app="${1:?usage: $0 <Kestrova executable> [screenshot folder]}"
shots="${2:-}"
here="$(cd "$(dirname "$0")" && pwd)"

# Each case: window manager, screen size, Xft.dpi (- for none), the scale the program must draw at.
cases=(
    "fluxbox 1280x720 - 1"
    "icewm 1024x768 - 1"
    "fluxbox 3840x2160 192 2"
)

# The program's smallest window in logical pixels (app::minimumWindowWidth and Height), and the
# least height of the album band's panel (MainLayout).
min_w=864
min_h=554
album_least=122

if [ -z "${KST_LAPTOP_LAYOUT_CASE:-}" ]; then
    for c in "${cases[@]}"; do
        read -r _ size _ <<<"$c"
        for attempt in 1 2; do
            status=0
            KST_LAPTOP_LAYOUT_CASE="$c" xvfb-run -a -n "$((100 + RANDOM % 800))" -s "-screen 0 ${size}x24 -noreset" "$0" "$@" ||
                status=$?
            # 75: the window manager could not reach the display started for it; once more.
            [ "$status" -eq 75 ] && [ "$attempt" -eq 1 ] && continue
            [ "$status" -eq 0 ] || exit "$status"
            break
        done
    done
    echo "LaptopLayoutEndToEnd: passed"
    exit 0
fi
read -r wm_name size dpi scale <<<"$KST_LAPTOP_LAYOUT_CASE"
screen_w="${size%x*}"
screen_h="${size#*x}"

label="$wm_name-$size"
[ "$dpi" = "-" ] || label="$label-dpi$dpi"
e2e_name="LaptopLayoutEndToEnd ($label)"
. "$here/EndToEndSupport.sh"
e2e_require "$wm_name" xprop xwininfo xdotool xrdb ffmpeg python3 sqlite3
e2e_require_python ctypes urllib.parse select

history="$XDG_DATA_HOME/Kestrova/history.sqlite"
n=0
for freq in 220 440 880; do
    n=$((n + 1))
    e2e_tone "$work/masters/0${n}-tone-${freq}.wav" "$freq" 3
done
mkdir -p "$work/bounce"
e2e_tone "$work/bounce/01-tone-220-bounce.wav" 221 3

"$wm_name" >"$work/wm.log" 2>&1 &
wm=$!

numbers_of() {
    sed -n 's/^[^=]*= *//p' | tr ',' '\n' | tr -d ' ' | grep -E '^[0-9]+$' || true
}

# The window manager is up once it names itself and has taken its panel's room out of the work
# area.
ready=""
for _ in $(seq 1 100); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
        read -r _ _ work_w work_h <<<"$(xprop -root _NET_WORKAREA 2>/dev/null | numbers_of | head -n 4 | tr '\n' ' ')"
        if [ -n "${work_h:-}" ] && [ $((work_w * work_h)) -lt $((screen_w * screen_h)) ]; then
            ready=1
            break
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
    fail "$wm_name did not start, or announced no work area with its panel"
}
if [ "$dpi" != "-" ]; then
    xrdb -merge <<<"Xft.dpi: $dpi"
fi

KESTROVA_DUMP_HEADER=1 "$app" "$work/masters" >"$log" 2>&1 &
pid=$!

e2e_wait_for_window "the main window"
wait_for 240 3 sqlite3 -readonly "$history" "SELECT COUNT(*) FROM analyses"
for _ in $(seq 1 50); do
    grep -q "^HDR display" "$log" && break
    sleep 0.1
done
grep -q "^HDR display .* scale=$scale\$" "$log" ||
    fail "the program does not draw at scale $scale: $(grep '^HDR display' "$log" || echo 'no display line')"

# The client window's place and size, and the frame the window manager announces.
client_geometry() {
    local info
    info="$(xwininfo -id "$(main_window)")"
    echo "$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info") $(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")" \
        "$(sed -n 's/^ *Width: *//p' <<<"$info") $(sed -n 's/^ *Height: *//p' <<<"$info")"
}

# The smallest size given to the window manager: the logical minimum at the drawing scale, less
# the frame the window manager puts around it (within a pixel of rounding).
frame=""
for _ in $(seq 1 50); do
    frame="$(xprop -id "$(main_window)" _NET_FRAME_EXTENTS 2>/dev/null | numbers_of | tr '\n' ' ')"
    [ -n "$frame" ] && break
    sleep 0.1
done
[ -n "$frame" ] || fail "the window manager gave the main window no frame extents"
read -r f_left f_right f_top f_bottom <<<"$frame"
hints="$(xprop -id "$(main_window)" WM_NORMAL_HINTS)"
read -r hint_w hint_h <<<"$(sed -n 's/^.*program specified minimum size: *\([0-9]*\) by \([0-9]*\).*$/\1 \2/p' <<<"$hints")"
[ -n "${hint_h:-}" ] || fail "the window gives the window manager no minimum size: $hints"
want_w=$((min_w * scale))
want_h=$((min_h * scale))
if [ $((hint_w + f_left + f_right)) -lt $((want_w - 1)) ] || [ "$hint_w" -gt "$want_w" ] ||
    [ $((hint_h + f_top + f_bottom)) -lt $((want_h - 1)) ] || [ "$hint_h" -gt "$want_h" ]; then
    fail "the minimum size given to the window manager is ${hint_w} x ${hint_h} (frame $frame); at scale $scale it is ${want_w} x ${want_h} less the frame"
fi
echo "$e2e_name: WM_NORMAL_HINTS minimum ${hint_w} x ${hint_h} (frame $frame) at scale $scale"

shot="$work/shot.png"
grab() {
    ffmpeg -nostdin -hide_banner -loglevel error -y -f x11grab -video_size "$size" -i "$DISPLAY" -frames:v 1 "$1"
}
# Takes screenshots until two in a row are the same (the window has settled), up to 10 seconds.
settled_shot() {
    local previous="" current until=$((SECONDS + 10))
    while [ $SECONDS -lt $until ]; do
        grab "$shot"
        current="$(md5sum <"$shot")"
        [ "$current" = "$previous" ] && break
        previous="$current"
        sleep 0.3
    done
    [ -z "$shots" ] || { mkdir -p "$shots" && cp "$shot" "$shots/laptop-$label-$1.png"; }
}

window="$(main_window)"
xdotool windowfocus --sync "$window" || fail "the main window could not take the keyboard focus"
settled_shot main

# The first row of the table: the header band (28 + 48), the table's top margin (8), its header
# (30) and half a row (16) below the menu bar (24), 200 pixels in; logical pixels times the scale.
read -r cx cy cw ch <<<"$(client_geometry)"
drop_x=$((cx + 200 * scale))
drop_y=$((cy + (24 + 76 + 8 + 30 + 16) * scale))
python3 "$here/XdndDrop.py" "$window" "$drop_x" "$drop_y" "$work/bounce/01-tone-220-bounce.wav" ||
    fail "the file could not be dropped on the first row"
settled_shot diff

# Runs of the bands' face colour (0x161618) at least `least` pixels tall down the column of
# pixels at x (screen pixels) of the last screenshot, below the header: "top bottom" per line.
face_runs() {
    local x="$1" least="$2"
    ffmpeg -nostdin -hide_banner -loglevel error -i "$shot" -vf "crop=1:$screen_h:$x:0" -f rawvideo -pix_fmt rgb24 - |
        python3 -c '
import sys
data = sys.stdin.buffer.read()
least, top = int(sys.argv[1]), int(sys.argv[2])
run = None
for y in range(len(data) // 3 + 1):
    face = False
    if y < len(data) // 3:
        r, g, b = data[3 * y:3 * y + 3]
        face = abs(r - 0x16) <= 3 and abs(g - 0x16) <= 3 and abs(b - 0x18) <= 3
    if face and run is None:
        run = y
    if not face and run is not None:
        if y - run >= least and run >= top:
            print(run, y)
        run = None
' "$least" "$((cy + (24 + 76) * scale))"
}

# A column of pixels 6 logical pixels inside the bands' left edge (12 in from the client's): a
# band's left margin holds no text, just its face colour between the outline's rows.
left_x=$((cx + (12 + 6) * scale))
before="$(face_runs "$left_x" $(((album_least - 2) * scale)))"

xdotool key --window "$window" a
settled_shot album-and-diff
after="$(face_runs "$left_x" $(((album_least - 2) * scale)))"
echo "$e2e_name: tall face-coloured runs down x=$left_x before A: [$(tr '\n' ' ' <<<"$before")], after: [$(tr '\n' ' ' <<<"$after")]"

# The album band: a run after A that was not there before. The table's empty part below its
# three rows (the menu bar, the header band, the table's margin, its header and three rows of 32
# down) is face-coloured too, and changes its height with the table's: it is left out.
table_rest=$((cy + (24 + 76 + 8 + 30 + 3 * 32) * scale))
album=""
while read -r top bottom; do
    [ -n "$top" ] || continue
    [ $((top - table_rest)) -ge -3 ] && [ $((top - table_rest)) -le 3 ] && continue
    grep -qx "$top $bottom" <<<"$before" || album="$top $bottom"
done <<<"$after"
[ -n "$album" ] || fail "no album band at least $album_least logical pixels tall came on screen with A (the difference band open)"
echo "$e2e_name: the album band is on screen at rows $album"

# The difference band with it: its result badge ("DIFFERS", the two files differ) is the only
# thing in the fail colour (0xE3452B) below the table's rows, beside the inspector or under the
# album band.
badge="$(ffmpeg -nostdin -hide_banner -loglevel error -i "$shot" -vf "crop=$screen_w:$((screen_h - table_rest)):0:$table_rest" \
    -f rawvideo -pix_fmt rgb24 - | python3 -c '
import sys
data = sys.stdin.buffer.read()
print(sum(1 for i in range(0, len(data) - 2, 3)
          if abs(data[i] - 0xE3) <= 8 and abs(data[i + 1] - 0x45) <= 8 and abs(data[i + 2] - 0x2B) <= 8))
')"
[ "$badge" -ge $((400 * scale * scale)) ] ||
    fail "the difference band's result is not on screen with the album band ($badge pixels of its badge)"

xdotool key --window "$window" ctrl+comma
settled_shot settings
xdotool key --window "$window" Escape ctrl+comma

kill -INT "$pid"
e2e_expect_clean_exit "an interrupt"
echo "$e2e_name: the album band is on screen with the difference band, and the minimum is scaled"
