#!/usr/bin/env bash
# Sets up a fresh machine, builds the rack, installs the VST3 and LV2 plug-ins into the
# user's plug-in folders and starts the standalone rack.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh" -DBRIMVALE_BUILD_TESTS=OFF -DBRIMVALE_BUILD_BENCH=OFF
artefacts="${BUILD_DIR:-$here/build}/Brimvale_artefacts/RelWithDebInfo"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Brimvale.vst3" "$HOME/.lv2/Brimvale.lv2"
cp -r "$artefacts/VST3/Brimvale.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Brimvale.lv2" "$HOME/.lv2/"
echo "Installed Brimvale.vst3 into $HOME/.vst3 and Brimvale.lv2 into $HOME/.lv2"
exec "$artefacts/Standalone/Brimvale"
