#!/usr/bin/env bash
# The README's first command's every step: scripts/demo run with this build's own qphost and
# mkdemo (no second build), each step's exit code checked by the script itself, then each picture
# held against what it must show.
#   demo_steps.sh QPHOST MKDEMO SOURCE-DIR
set -euo pipefail
qphost=$(realpath "$1") mkdemo=$(realpath "$2") source=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$source/scripts/demo" --programs "$qphost" "$mkdemo" --out "$work/demo-out" 2>&1) || {
  echo "$out"
  fail "scripts/demo failed"
}
echo "$out"
grep -q "the controller's Pump after the click: 1" <<<"$out" || fail "the click did not write Pump=1"
grep -q "the second viewer's click reached the panel" <<<"$out" || fail "the panel's click"

# Debian's python3 holds PIL (python3-pil), whatever python3 comes first on the PATH.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" - "$work/demo-out" <<'PY'
import sys
from PIL import Image

folder = sys.argv[1]
# picture: [(x, y, 0xRRGGBB, what it shows there)]
promises = {
    "main-start.png": [(520, 280, 0xF58231, "the tank's fill at level 24, orange")],
    "main-changed.png": [(520, 140, 0x3CB44B, "the tank's fill at level 80, green")],
    "main-click.png": [(520, 140, 0x3CB44B, "the main page, level 80 since the controller changed it")],
    "details.png": [(65, 150, 0xFFB000, "the details page: stage 1 on")],
    "controls.png": [(330, 280, 0x2A82C8, "the bar graph at level 24"),
                     (585, 124, 0x3CB44B, "the pump's SVG picture")],
    "keypad.png": [(400, 75, 0xC8C8C8, "the keypad page over the title band")],
    "dropdown.png": [(740, 265, 0x404040, "the mode list open below its box")],
    "webserver.png": [(520, 280, 0x3CB44B, "the panel's level 63 through its web server, green")],
    "panel/panel.png": [(520, 280, 0x3CB44B, "the panel's own level 63, green")],
    "https.png": [(520, 280, 0xF58231, "the main page over HTTPS")],
    "alarms.png": [],
    "vnc.png": [(230, 70, 0xDCE6F0, "the clock's background on the remote screen")],
}
failures = 0
for name, points in promises.items():
    try:
        image = Image.open(f"{folder}/{name}").convert("RGB")
    except OSError as e:
        print(f"FAIL: {name}: {e}")
        failures += 1
        continue
    if image.size != (800, 480):
        print(f"FAIL: {name} is {image.size[0]}x{image.size[1]}, not the page's 800x480")
        failures += 1
    colours = image.getcolors(1 << 20) or []
    if len(colours) < 4:
        print(f"FAIL: {name} holds {len(colours)} colours: no page")
        failures += 1
    for x, y, want, what in points:
        r, g, b = image.getpixel((x, y))
        got = r << 16 | g << 8 | b
        if got != want:
            print(f"FAIL: {name} ({x}, {y}) is #{got:06X}, not #{want:06X}: {what}")
            failures += 1
# The click turned the pump's button: the main page after it differs from before it there.
before = Image.open(f"{folder}/main-start.png").convert("RGB").crop((640, 200, 760, 250))
after = Image.open(f"{folder}/main-click.png").convert("RGB").crop((640, 200, 760, 250))
if list(before.getdata()) == list(after.getdata()):
    print("FAIL: main-click.png: the pump's button looks as before the click")
    failures += 1
# The alarm list's first two rows: each priority (1, 2) is drawn alone, with as much ink as the
# same digit in the Group column before it (nothing drawn over it).
alarms = Image.open(f"{folder}/alarms.png").convert("RGB")
def ink(x0, x1, y0, y1):
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if sum(alarms.getpixel((x, y))) < 3 * 128)
for row, (top, bottom) in enumerate([(106, 120), (121, 135)], 1):
    group, prio = ink(305, 350, top, bottom), ink(352, 400, top, bottom)
    if group == 0 or abs(prio - group) > 4:
        print(f"FAIL: alarms.png row {row}: the priority has {prio} dark pixels, its group digit {group}")
        failures += 1
sys.exit(1 if failures else 0)
PY
echo "every step of the demo ran and its pictures show what they promise"
