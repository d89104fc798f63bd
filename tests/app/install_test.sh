#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what a desktop needs: the program,
# a valid desktop entry for local.orvek-menu and its scalable icon; with the GUI built,
# that the installed program finds the GUI program it hands the windows to.
#   install_test.sh BUILD_DIR [WITH_GUI: ON or OFF]
set -u
build=$1 with_gui=${2:-ON}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }
fail() { echo "FAIL: $*"; exit 1; }
[ -x "$prefix/bin/orvek-editor" ] || fail "bin/orvek-editor fehlt"
desktop="$prefix/share/applications/local.orvek-menu.desktop"
[ -f "$desktop" ] || fail "Desktop-Eintrag fehlt"
[ -f "$prefix/share/icons/hicolor/scalable/apps/local.orvek-menu.svg" ] || fail "Symbol fehlt"
for line in "StartupWMClass=local.orvek-menu" "Exec=orvek-editor %F" "Icon=local.orvek-menu" \
            "MimeType=text/plain;text/html;application/vnd.openxmlformats-officedocument.wordprocessingml.document;text/x-tex;"; do
  grep -qxF "$line" "$desktop" || fail "Desktop-Eintrag ohne »$line«"
done
grep -q "^Name\[de\]=" "$desktop" && grep -q "^Comment\[de\]=" "$desktop" || fail "deutscher Name oder Kommentar fehlt"
if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
fi
timeout 20 "$prefix/bin/orvek-editor" --version | grep -q "^Orvek-Editor " || fail "--version"
if [ "$with_gui" = ON ]; then
  # Only the GUI program knows this message: orvek-editor handed the start over to it.
  out=$(timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/orvek-editor" 2>&1)
  [ "$out" = "Keine grafische Oberfläche gefunden (DISPLAY ist nicht gesetzt)." ] ||
    fail "Start ohne Anzeige: $out"
fi
echo OK
