#!/usr/bin/env bash
# Generates the test media into <build dir>/testmedia with the ffmpeg command-line tool.
# Nothing is downloaded; files that already exist are kept.
set -euo pipefail
build_dir=$(realpath "${1:-build}")
out="$build_dir/testmedia"
mkdir -p "$out/desk"
ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)

# A keyed clip: ProRes 4444 with a moving, partly transparent key, 25 fps, 2 s, stereo tone.
if [ ! -s "$out/BUG_ANIM.mov" ]; then
  "${ff[@]}" \
    -f lavfi -i "testsrc2=s=320x180:r=25:d=2,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='128+127*sin(2*PI*(X/W-T))'" \
    -f lavfi -i "aevalsrc=0.5*sin(2*PI*1000*t)|0.4*sin(2*PI*660*t):s=48000:d=2" \
    -c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le -alpha_bits 8 -qscale:v 10 \
    -c:a pcm_s16le -shortest "$out/.BUG_ANIM.tmp.mov"
  mv "$out/.BUG_ANIM.tmp.mov" "$out/BUG_ANIM.mov"
fi

# A keyed TGA sequence of three frames (32-bit, run-length encoded).
if [ ! -s "$out/WIPE_A0003.tga" ]; then
  "${ff[@]}" \
    -f lavfi -i "testsrc2=s=320x180:r=25,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='255*X/W'" \
    -frames:v 3 -pix_fmt bgra -c:v targa -start_number 1 "$out/WIPE_A%04d.tga"
fi

# A plain TGA still (24-bit, uncompressed).
if [ ! -s "$out/STING0001.tga" ]; then
  "${ff[@]}" -f lavfi -i "smptebars=s=320x180:r=25" -frames:v 1 -pix_fmt bgr24 -c:v targa -rle 0 \
    "$out/STING0001.tga"
fi
