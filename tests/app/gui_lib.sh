# Helpers for the GUI tests under a private X server: find the program's windows by
# process id and title, wait for conditions with a time-out, count drawn pixels.
# Sourced by the test scripts; they set $app to the editor's process id.

# For a test script's own part, before its private X server: skips the test (exit 77)
# when xvfb-run, xdotool or one of the tools named is missing, then makes $work, a
# temporary folder removed when the script ends.
gui_prepare() {
  local tool
  for tool in xvfb-run xdotool "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool fehlt"; exit 77; }
  done
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

# Every visible window id of the process.
windows_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null; }

# The ids of the process's windows titled exactly $2.
windows_named() {
  local w
  for w in $(windows_of "$1"); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$2" ] && echo "$w"
  done
}

# Waits until the process has at least $3 windows titled $2 (default 1); prints the
# first one's id. Fails after about 20 s.
wait_window() {
  local pid=$1 title=$2 count=${3:-1} i found
  for i in $(seq 1 100); do
    found=$(windows_named "$pid" "$title")
    if [ "$(echo "$found" | grep -c .)" -ge "$count" ]; then echo "$found" | head -n 1; return 0; fi
    sleep 0.2
  done
  echo "FAIL: kein Fenster »$title« (${count}×)" >&2
  for w in $(windows_of "$pid"); do echo "  gefunden: $(xdotool getwindowname "$w" 2>/dev/null)" >&2; done
  return 1
}

# Waits until window $1 is titled $2.
wait_title() {
  local i
  for i in $(seq 1 100); do
    [ "$(xdotool getwindowname "$1" 2>/dev/null)" = "$2" ] && return 0
    sleep 0.2
  done
  echo "FAIL: Titel »$(xdotool getwindowname "$1" 2>/dev/null)« statt »$2«" >&2
  return 1
}

# Waits until file $1 holds exactly $2.
wait_content() {
  local i
  for i in $(seq 1 100); do
    [ -f "$1" ] && [ "$(cat "$1")" = "$2" ] && return 0
    sleep 0.2
  done
  echo "FAIL: $1 enthält »$(cat "$1" 2>/dev/null)« statt »$2«" >&2
  return 1
}

# Waits until process $1 has ended.
wait_exit() {
  local i
  for i in $(seq 1 100); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.2
  done
  echo "FAIL: das Programm läuft noch" >&2
  return 1
}

# Dark pixels (luminance below 78 %) in the rectangle W×H+X+Y of window $1's image.
dark_pixels() {
  local shot
  shot=$(mktemp --suffix=.png)
  import -window "$1" "$shot" 2>/dev/null
  convert "$shot" -crop "$2" +repage -colorspace Gray -threshold 78% \
    -format "%[fx:round(w*h*(1-mean))]" info:
  rm -f "$shot"
}

# Repeats dark_pixels until the count satisfies the test "$3 N" (e.g. "-gt 20").
wait_pixels() {
  local win=$1 rect=$2 op=$3 n=$4 i count
  for i in $(seq 1 50); do
    count=$(dark_pixels "$win" "$rect")
    [ "$count" "$op" "$n" ] && return 0
    sleep 0.2
  done
  echo "FAIL: $count dunkle Pixel in $rect (erwartet $op $n)" >&2
  return 1
}
