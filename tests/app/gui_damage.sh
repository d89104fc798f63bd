#!/usr/bin/env bash
# GUI test of drawing only what changed: the same edits (typing, deleting, a new line,
# selections typed over, undo, Page Down and Up, a menu opened and closed, a line
# scrolled into view) in a window drawn the usual way and in one that draws every frame
# whole (ORVEK_DRAW=full), at the scales 1, 1.5 and 2; after every edit both windows
# must show exactly the same pixels. A rectangle left out of a frame leaves stale pixels
# behind (a letter or a caret that is gone, a menu still half shown), which this finds.
# The caret does not blink (GTK's setting, read once the copy has started GTK).
#   gui_damage.sh EDITOR
# Exit status 77 (skipped) when xvfb-run, xdotool, xrdb or ImageMagick are missing
# (with CI=true: fails).
set -u
editor=$1
. "$(dirname "$0")/gui_lib.sh"
gui_prepare xrdb import convert compare
here=$(cd "$(dirname "$0")" && pwd)

cat >"$work/inner.sh" <<'INNER'
set -u
editor=$1 work=$2 here=$3
. "$here/gui_lib.sh"
export GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
unset GDK_SCALE GDK_DPI_SCALE
fail() { echo "FAIL: $*"; cat "$work/stderr" 2>/dev/null; kill -9 "$app" 2>/dev/null; exit 1; }

for i in $(seq 1 40); do
  printf 'Zeile %02d: Der Text steht hier mit Wörtern wie Größe, Übung und Straße.\n' "$i"
done >"$work/text.txt"

# The edits, one xdotool call each; the window waits for each key (keys sent at once
# may reach the program within one frame, which would make the runs differ).
edits=(
  "key shift+Right ctrl+c Left" "type Hallo" "key Return" "key BackSpace BackSpace" "key Down Down End"
  "key shift+Left shift+Left shift+Left" "type x" "key ctrl+z" "type Wort"
  "key Next" "key Prior" "key ctrl+End" "type Ende" "key Up Up Up"
  "key shift+Down shift+Down" "key Delete" "key ctrl+Home" "key alt+o" "key Escape"
  "key ctrl+z ctrl+z" "key Right Right"
)

# The window's image (raw RGB, quick to take and compare) once it has settled: the same
# two images in a row, 0.2 s apart.
shot() { import -window "$win" -depth 8 "rgb:$1" 2>/dev/null; }
settled_shot() {
  local out=$1 end=$((SECONDS + GUI_WAIT))
  shot "$out.a"
  while ((SECONDS < end)); do
    sleep 0.2
    shot "$out"
    cmp -s "$out" "$out.a" && { rm -f "$out.a"; return 0; }
    mv "$out" "$out.a"
  done
  return 1
}

# run NAME DPI [ENV...]: the edits in a fresh editor; its settled image in $work/NAME.png.
run() {
  local name=$1 dpi=$2 edit
  shift 2
  # The same path in every run: the status bar shows it.
  mkdir -p "$work/doc"
  cp "$work/text.txt" "$work/doc/text.txt"
  printf 'Xft.dpi: %s\n' "$dpi" | xrdb -load -
  env "$@" XDG_DATA_HOME="$work/data-$name" XDG_STATE_HOME="$work/state-$name" \
    XDG_CONFIG_HOME="$work/config" "$editor" "$work/doc/text.txt" 2>"$work/stderr" & app=$!
  win=$(wait_window $app "text.txt – Orvek-Editor") || fail "kein Fenster ($name)"
  focus_window "$win" || fail "kein Fokus ($name)"
  wait_pixels "$win" 300x100+0+40 -gt 500 || fail "kein Text ($name)"
  local n=0
  for edit in "${edits[@]}"; do
    # shellcheck disable=SC2086
    xdotool $edit
    n=$((n + 1))
    settled_shot "$work/$name.$n.rgb" || fail "das Bild kommt nach »$edit« nicht zur Ruhe ($name)"
  done
  xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p' >"$work/$name.size"
  kill -9 "$app" 2>/dev/null
  wait "$app" 2>/dev/null
}

mkdir -p "$work/config/gtk-3.0"
printf '[Settings]\ngtk-cursor-blink = false\n' >"$work/config/gtk-3.0/settings.ini"
for dpi in ${DPIS:-96 144 192}; do
  run partial-$dpi $dpi
  run full-$dpi $dpi ORVEK_DRAW=full
  for ((n = 1; n <= ${#edits[@]}; n++)); do
    cmp -s "$work/partial-$dpi.$n.rgb" "$work/full-$dpi.$n.rgb" && continue
    out=${ORVEK_TEST_OUTPUT:-/tmp}/gui_damage
    mkdir -p "$out"
    for run in partial full; do
      convert -size "$(cat "$work/$run-$dpi.size")" -depth 8 "rgb:$work/$run-$dpi.$n.rgb" "$out/$run-$dpi.$n.png"
    done
    differ=$(compare -metric AE "$out/partial-$dpi.$n.png" "$out/full-$dpi.$n.png" "$out/diff-$dpi.$n.png" 2>&1)
    fail "bei Xft.dpi $dpi nach »${edits[$((n - 1))]}« (Eingabe $n) $differ Pixel verschieden (Bilder in $out)"
  done
  echo "Xft.dpi $dpi: nach jeder von ${#edits[@]} Eingaben dieselben Pixel wie ganz gezeichnet"
done
echo "OK"
INNER
xvfb-run -a -s "-screen 0 2000x1400x24 -nolisten tcp -noreset" bash "$work/inner.sh" "$editor" "$work" "$here"
