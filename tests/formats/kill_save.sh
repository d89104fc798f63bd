#!/usr/bin/env bash
# Kills saves of a 20 MB document (plain text, HTML, Word) at random moments and checks
# that the target is always the old or the new file and nothing is left beside it.
#   kill_save.sh HARNESS [TRIALS per format, default 1000] [BYTES, default 20000000]
#                [FORMATS, default txt,html,docx]
# CI runs a short version; the full run is `kill_save.sh build/tests/formats/kill_save_harness`.
set -euo pipefail
harness=$1
trials=${2:-1000}
bytes=${3:-20000000}
formats=${4:-txt,html,docx}
[[ -x "$harness" ]] || { echo "no harness at $harness" >&2; exit 77; }
# A directory of our own on the same file system as the usual temporary files.
work=$(mktemp -d "${TMPDIR:-/tmp}/orvek-kill-save-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$harness" "$work" "$trials" "$bytes" "$formats"
