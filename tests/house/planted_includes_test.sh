#!/usr/bin/env bash
# Each planted include breaks the house, and the check must say so.
set -euo pipefail
root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

plant() {  # FILE LINE: a copy of src/ with LINE added to FILE must fail the check
  rm -rf "$work/src"
  cp -r "$root/src" "$work/src"
  echo "$2" >>"$work/src/$1"
  if "$root/script/check-house" "$work/src" >/dev/null 2>&1; then
    echo "not caught: $2 in $1"
    exit 1
  fi
}

plant rx/gray_mapping.cpp '#include <SDL2/SDL.h>'
plant rx/gray_mapping.cpp '#include <sndfile.h>'
plant files/fax_file.cpp '#include <png.h>'
plant analysis/slant.cpp '#include <liquid/liquid.h>'
plant analysis/chart_finder.cpp '#include "decode/decode_options.hpp"'
plant core/state.cpp '#include <unistd.h>'
plant widgets/overlay.cpp '#include "platform/host/private/script.hpp"'
plant view/screen_render.cpp '#include "rx/edge_timing.hpp"'
plant files/fax_file.cpp '#include "ui/main_menu.hpp"'
plant core/state.cpp '#include "widgets/overlay.hpp"'
"$root/script/check-house" "$root/src" >/dev/null
echo "every planted include was caught"
