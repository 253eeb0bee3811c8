#!/usr/bin/env bash
# Installs whatever a fresh Debian 12 machine lacks to build and test Brimvale: the build
# tools and libraries from Debian's packages, and the typefaces from the npm registry.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
    build-essential cmake ninja-build pkg-config ccache git
    juce-modules-source
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev libgl-dev
    libcurl4-openssl-dev libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
    xvfb xauth
    # A CPU load for scripts/test-under-load.sh.
    stress-ng
    lv2-dev sordi jalv jackd2 mda-lv2
    # FFTW's single-precision library: the convolution's transforms use it when it is there.
    libfftw3-single3
    # A real DAW for the host suite: Ardour's headless Lua session tool on its dummy backend.
    ardour
    # The peer plug-ins the peer benchmark (bench/PeerBench.cpp) compares the effects with.
    calf-plugins x42-plugins lsp-plugins-lv2 zam-plugins
    dragonfly-reverb-lv2 rubberband-lv2
)

missing=()
for p in "${packages[@]}"; do
    # Some machines bring npm inside another nodejs package: a working npm is enough.
    if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# npm may come with a Node.js that is not Debian's own (and then conflicts with Debian's npm).
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    # jackd2 asks about real-time priority; answer for it.
    echo "jackd2 jackd/tweak_rt_limits boolean false" | $sudo debconf-set-selections 2>/dev/null || true
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Typefaces: Poppins SemiBold and SemiBold Italic (SIL Open Font License) from the npm registry.
fonts="$here/third_party/fonts"
if [ ! -f "$fonts/Poppins-SemiBold.ttf" ] || [ ! -f "$fonts/Poppins-SemiBoldItalic.ttf" ]; then
    work="$here/third_party/npm"
    mkdir -p "$work" "$fonts"
    if npm install --silent --no-audit --no-fund --prefix "$work" @expo-google-fonts/poppins@0.4.1; then
        pkg="$work/node_modules/@expo-google-fonts/poppins"
        semibold=$(find "$pkg" -name 'Poppins_600SemiBold.ttf' | head -n 1)
        italic=$(find "$pkg" -name 'Poppins_600SemiBold_Italic.ttf' | head -n 1)
        if [ -n "$semibold" ] && [ -n "$italic" ]; then
            cp "$semibold" "$fonts/Poppins-SemiBold.ttf"
            cp "$italic" "$fonts/Poppins-SemiBoldItalic.ttf"
            # The typefaces' own licence (SIL OFL), not the wrapper package's.
            license=$(find "$pkg" -maxdepth 2 -iname 'LICENSE_FONT*' | head -n 1)
            [ -n "$license" ] || license=$(find "$pkg" -maxdepth 2 -iname 'LICENSE*' | head -n 1)
            if [ -n "$license" ]; then cp "$license" "$fonts/LICENSE-Poppins.txt"; fi
        fi
    else
        echo "warning: could not fetch the typefaces; the look falls back to a system face" >&2
    fi
fi
