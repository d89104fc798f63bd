#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Safe to run again:
# apt-get runs only when a package is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libicu-dev libpcre2-dev libgumbo-dev libexpat1-dev libzip-dev libdeflate-dev zlib1g-dev
  libimgui-dev libsdl2-dev libgl-dev libgtk-3-dev
  libfreetype-dev libharfbuzz-dev libfontconfig-dev fonts-dejavu-core fonts-noto-core fonts-noto-color-emoji
  libexpected-dev
  # Spelling: Enchant 2 with its Hunspell provider and the German and English
  # dictionaries; hunspell itself for the comparison benchmark.
  libenchant-2-dev hunspell-de-de hunspell-de-at hunspell-de-ch hunspell-en-us hunspell-en-gb hunspell
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick x11-utils xclip python3
  # The Word round trip checks our archives with unzip -t as well as our own reader.
  unzip
  # xrdb: the GUI test of the interface scale sets Xft.dpi as desktops do.
  x11-xserver-utils
  # The accessibility bus (its launcher and registry), a session bus for the GUI test
  # and the client library screen readers use, to ask the editor what Orca would.
  at-spi2-core dbus dbus-bin libglib2.0-bin python3-pyatspi
  # A window manager for the GUI tests that check focus, dialogs and placement.
  openbox
  poppler-utils desktop-file-utils
  # Peer checks: our .docx must open in LibreOffice (headless Writer, no GUI
  # packages) and our LaTeX must compile with pdflatex. The export's preamble uses
  # ulem, which Debian ships in texlive-plain-generic.
  libreoffice-writer-nogui
  texlive-latex-base texlive-latex-recommended texlive-plain-generic
  # The fuzz targets' smoke run: clang with its sanitizer and fuzzer runtime.
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# Wait for another apt run (an unattended upgrade, say) instead of failing at once.
apt_options=(-o DPkg::Lock::Timeout=600)
"${sudo_cmd[@]}" apt-get "${apt_options[@]}" update -qq
"${sudo_cmd[@]}" apt-get "${apt_options[@]}" install -y -qq --no-install-recommends "${missing[@]}"
