#!/usr/bin/env bash
# Formats the C++ sources with the root .clang-format, in place: src/, tests/ and bench/, or
# the files and folders given. Needs clang-format 14 (Debian's clang-format-14) or newer.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
formatter="${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format || true)}"
if [ -z "$formatter" ]; then
    echo "clang-format not found (apt-get install clang-format-14)" >&2
    exit 1
fi
cd "$here"
[ "$#" -gt 0 ] || set -- src tests bench
find "$@" -type f \( -name '*.h' -o -name '*.cpp' \) -not -path '*/third_party/*' -print0 |
    xargs -0 -r "$formatter" -i --style=file
