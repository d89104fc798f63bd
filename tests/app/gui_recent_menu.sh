#!/usr/bin/env bash
# GUI test under a window manager (openbox): a recent file whose label is far wider than
# the room the editor window leaves beside "Datei" is shown whole. "Datei" → "Öffne
# letzte", opened with the keyboard, opens in a window of its own beside the menu: on
# the screen, wider than the whole editor window, without taking the keyboard; Return
# opens the file. Opened with the pointer, a click chooses an entry. At the interface
# scales 1, 1.5 and 2.
#   gui_recent_menu.sh EDITOR
# Exit status 77 (skipped) when xvfb-run, xdotool, xrdb, openbox or ImageMagick are
# missing (with CI=true: fails). With SHOT_DIR set, a screenshot per scale goes there.
set -u
editor=$1
. "$(dirname "$0")/gui_lib.sh"
gui_prepare xrdb xprop xwininfo openbox import
here=$(cd "$(dirname "$0")" && pwd)

cat >"$work/inner.sh" <<'INNER'
set -u
editor=$1 work=$2 here=$3
. "$here/gui_lib.sh"
export GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1
unset GDK_SCALE GDK_DPI_SCALE
fail() { echo "FAIL: $*"; cat "$work/stderr" 2>/dev/null; kill -9 "${app:-}" "${wm:-}" 2>/dev/null; exit 1; }
start_wm || fail "kein Fenstermanager"
# X, Y, W and H of a window, in screen pixels.
geometry_of() {
  local X Y WIDTH HEIGHT WINDOW SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}

# A file 150 characters deep: its label ("name — folder") is about as long.
folder="$work/Dokumente/Dissertation-Phonologie/Kapitel-3-Vokalharmonie/Entwuerfe-und-Fassungen/zweite-Durchsicht"
while [ ${#folder} -lt 130 ]; do folder="$folder/weitere-Ebene"; done
mkdir -p "$folder"
file="$folder/kapitel-drei-fassung.txt"
second="$folder/kapitel-vier-fassung.txt"
printf 'Inhalt der Fassung\n' >"$file"
printf 'Die nächste Fassung\n' >"$second"
echo "Pfad: ${#file} Zeichen"

for setting in "1 96" "1.5 144" "2 192"; do
  read -r factor dpi <<<"$setting"
  scaled() { awk "BEGIN { print int($1 * $factor) }"; }
  printf 'Xft.dpi: %s\n' "$dpi" | xrdb -load -
  rm -rf "$work/data" "$work/state"
  mkdir -p "$work/data/orvek-editor"
  printf 'orvek-editor store 1\nrecent-files\t["%s","%s"]\n' "$file" "$second" >"$work/data/orvek-editor/store.txt"
  XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" "$editor" 2>"$work/stderr" & app=$!
  main=$(wait_window $app "Unbenannt – Orvek-Editor") || fail "Hauptfenster bei $factor×"
  xdotool windowactivate "$main" 2>/dev/null
  wait_focus "$main" || fail "das Hauptfenster bekommt den Fokus nicht"
  # At the screen's left edge: at scale 2 the whole label is 2,400 pixels wide.
  xdotool windowmove "$main" 0 100
  at_left() { read -r mx my mw mh <<<"$(geometry_of "$main")"; [ "$mx" -lt 20 ]; }
  wait_for at_left || fail "das Fenster kommt nicht an den linken Rand"
  read -r mx my mw mh <<<"$(geometry_of "$main")"

  # "Datei" with Alt+D, down to its fourth item, "Öffne letzte", and Right into it. The
  # pointer waits in a corner of the screen: over the menu it would move the highlight.
  read -r sw sh < <(xdotool getdisplaygeometry)
  xdotool mousemove $((sw - 1)) $((sh - 1))
  xdotool key alt+d
  menu_band="$((mw / 3))x$((mh / 3))+0+$((mh / 12))"
  wait_pixels "$main" "$menu_band" -gt 100 || fail "Alt+D öffnet »Datei« nicht ($factor×)"
  for i in 1 2 3; do xdotool key Down; done
  xdotool key Right
  popup=$(wait_window $app "Öffne letzte") || fail "»Öffne letzte« öffnet kein eigenes Fenster ($factor×)"
  read -r px py pw ph <<<"$(geometry_of "$popup")"
  echo "$factor×: Editor ${mw}x${mh}+${mx}+${my}, »Öffne letzte« ${pw}x${ph}+${px}+${py}"
  # Whole: wider than the whole editor window (the room beside the menu is a part of it).
  [ "$pw" -gt "$mw" ] || fail "»Öffne letzte« ist nur $pw Pixel breit, das Fenster $mw ($factor×)"
  # On the screen, beside the menu: its left edge at the menu's right edge (past the
  # menu's titles, short of the window's right three quarters), its top level with the
  # menu's upper half.
  [ "$px" -ge 0 ] && [ "$py" -ge 0 ] && [ $((px + pw)) -le "$sw" ] && [ $((py + ph)) -le "$sh" ] ||
    fail "»Öffne letzte« liegt nicht ganz auf dem Bildschirm ($factor×)"
  [ "$px" -gt $((mx + mw / 4)) ] && [ "$px" -lt $((mx + mw * 3 / 4)) ] ||
    fail "»Öffne letzte« liegt nicht neben dem Menü: x=$px ($factor×)"
  [ "$py" -gt "$my" ] && [ "$py" -lt $((my + mh / 2)) ] ||
    fail "»Öffne letzte« liegt nicht auf Höhe seines Eintrags: y=$py ($factor×)"
  # Its label's text reaches to near its right edge: the label is not shortened there.
  wait_pixels "$popup" "$((pw / 4))x$((ph - 4))+$((pw * 3 / 4 - 20))+2" -gt 50 ||
    fail "im rechten Viertel von »Öffne letzte« steht nichts ($factor×)"
  has_focus "$main" || fail "»Öffne letzte« nimmt dem Editor die Tastatur ($factor×)"
  # Not the window manager's: no frame, no focus, typed as a popup menu.
  xwininfo -id "$popup" | grep -q "Override Redirect State: yes" || fail "»Öffne letzte« ist nicht override-redirect"
  xprop -id "$popup" _NET_WM_WINDOW_TYPE | grep -q "_NET_WM_WINDOW_TYPE_POPUP_MENU" ||
    fail "»Öffne letzte« ist kein Popup-Menü: $(xprop -id "$popup" _NET_WM_WINDOW_TYPE)"
  [ -n "${SHOT_DIR:-}" ] && import -window root "$SHOT_DIR/recent-menu-$factor.png"

  # Return chooses the highlighted first entry: the file opens in the window.
  xdotool key Return
  wait_title "$main" "kapitel-drei-fassung.txt – Orvek-Editor" || fail "Return öffnet die Datei nicht ($factor×)"
  wait_no_window $app "Öffne letzte" || fail "»Öffne letzte« bleibt offen ($factor×)"

  # With the pointer: a click on "Datei", the pointer on "Öffne letzte" (left of the
  # submenu's window, level with its first row) opens it, a click on its second entry
  # opens that file in a new window.
  xdotool mousemove --window "$main" "$(scaled 125)" "$(scaled 10)" click 1
  wait_pixels "$main" "$menu_band" -gt 100 || fail "ein Klick öffnet »Datei« nicht ($factor×)"
  xdotool mousemove "$((px - $(scaled 60)))" "$((py + $(scaled 16)))"
  popup=$(wait_window $app "Öffne letzte") || fail "der Zeiger öffnet »Öffne letzte« nicht ($factor×)"
  xdotool mousemove "$((px + pw / 2))" "$((py + $(scaled 36)))"
  # The pointer's row is highlighted: nearly all of its middle is the highlight's colour.
  row="$((pw / 2))x$(scaled 8)+$((pw / 4))+$(scaled 34)"
  wait_pixels "$popup" "$row" -gt $((pw / 2 * $(scaled 8) * 6 / 10)) ||
    fail "der Zeiger hebt den zweiten Eintrag nicht hervor ($factor×)"
  xdotool click 1
  wait_window $app "kapitel-vier-fassung.txt – Orvek-Editor" >/dev/null ||
    fail "ein Klick auf den zweiten Eintrag öffnet ihn nicht ($factor×)"
  wait_no_window $app "Öffne letzte" || fail "»Öffne letzte« bleibt nach dem Klick offen ($factor×)"
  kill -9 "$app" 2>/dev/null
  wait "$app" 2>/dev/null
done
kill "$wm" 2>/dev/null
echo OK
INNER
# Wide enough for the label whole at scale 2.
xvfb-run -a -s "-screen 0 3840x2160x24 -nolisten tcp -noreset" bash "$work/inner.sh" "$editor" "$work" "$here"
