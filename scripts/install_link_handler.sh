#!/usr/bin/env bash
# Registers the client for the current user as the desktop's handler of velmorix: links.
# Run as that user (not root). Usage: scripts/install_link_handler.sh [path of the executable]
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
exe="${1:-$here/build/src/velmorix}"
exe="$(realpath "$exe")"
[ -x "$exe" ] || { echo "no executable at $exe (build first or pass its path)" >&2; exit 1; }

apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
# The path goes into the Exec line quoted, as the desktop entry format asks.
quoted="\"$(printf '%s' "$exe" | sed 's/[\\"`$]/\\\\&/g')\""
sed "s|@EXECUTABLE@|$(printf '%s' "$quoted" | sed 's/[|&\\]/\\&/g')|" \
  "$here/packaging/velmorix.desktop.in" > "$apps/velmorix.desktop"

if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default velmorix.desktop x-scheme-handler/velmorix
else
  # Without xdg-utils: the default application list of the user, edited in place.
  list="${XDG_CONFIG_HOME:-$HOME/.config}/mimeapps.list"
  mkdir -p "$(dirname "$list")"
  touch "$list"
  python3 - "$list" <<'PY'
import configparser, sys
path = sys.argv[1]
parser = configparser.RawConfigParser(delimiters=("=",), strict=False)
parser.optionxform = str
parser.read(path)
if not parser.has_section("Default Applications"):
    parser.add_section("Default Applications")
parser.set("Default Applications", "x-scheme-handler/velmorix", "velmorix.desktop")
with open(path, "w") as f:
    parser.write(f, space_around_delimiters=False)
PY
fi
command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database "$apps" || true
echo "velmorix: links now open $exe"
