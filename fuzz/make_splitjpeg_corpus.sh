#!/usr/bin/env bash
# Writes the two-core JPEG decode's seed corpus into fuzz/corpus/splitjpeg/ with ImageMagick and
# libjpeg-turbo's cjpeg: tiny baseline JPEGs of each sampling, grey, with restart markers, and
# extended sequential. Run it again after adding a kind; the files are committed.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/corpus/splitjpeg
mkdir -p "$out"
src=$(mktemp --suffix=.ppm)
trap 'rm -f "$src"' EXIT
convert -size 40x24 gradient:'#204080-#f0c020' -swirl 90 +noise Gaussian -depth 8 "$src"
jpg() { cjpeg -quality 85 "$@" "$src"; }
jpg -sample 2x2 >"$out/baseline-420.jpg"
jpg -sample 1x1 >"$out/baseline-444.jpg"
jpg -sample 2x1 >"$out/baseline-422.jpg"
jpg -grayscale >"$out/grey.jpg"
jpg -sample 2x2 -restart 1B >"$out/restart-every-mcu.jpg"
jpg -grayscale -restart 1 >"$out/grey-restart-every-row.jpg"
# The same coding under the extended sequential marker.
jpg -sample 2x2 | sed 's/\xff\xc0/\xff\xc1/' >"$out/extended-sequential.jpg"
ls -l "$out"
