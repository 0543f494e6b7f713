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

# A heavy clip: four 8K ProRes 422 HQ frames of colour bars (under 2 MB). Each frame takes the engine
# long enough to decode and encode that a stop lands while frames are in flight.
if [ ! -s "$out/HEAVY_8K.mov" ]; then
  "${ff[@]}" -f lavfi -i "smptebars=s=7680x4320:r=25" -frames:v 4 \
    -c:v prores_ks -profile:v 3 -qscale:v 31 -pix_fmt yuv422p10le "$out/.HEAVY_8K.tmp.mov"
  mv "$out/.HEAVY_8K.tmp.mov" "$out/HEAVY_8K.mov"
fi

# A long, light clip: 250 frames (10 s at 25 fps) of 160x90 ProRes 422 Proxy, each a flat colour that
# names its frame: red 16 * (n mod 16) + 8, green 16 * (n div 16) + 8, blue 128 (under 100 KB).
if [ ! -s "$out/COUNT_250.mov" ]; then
  "${ff[@]}" -f lavfi \
    -i "color=c=black:s=160x90:r=25:d=10,format=rgb24,geq=r='16*mod(N\\,16)+8':g='16*floor(N/16)+8':b='128'" \
    -c:v prores_ks -profile:v 0 -pix_fmt yuv422p10le -qscale:v 31 "$out/.COUNT_250.tmp.mov"
  mv "$out/.COUNT_250.tmp.mov" "$out/COUNT_250.mov"
fi

# A desk clip written by the built engine itself: BUG_ANIM.mov → Kahuna SWS number 77, 1080i50, with sound.
engine="$build_dir/bin/Resources/orvane-bridge/orvane-bridge"
if [ ! -s "$out/desk/77.SWS" ] && [ -x "$engine" ]; then
  work=$(mktemp -d "$out/.desk-XXXXXX")
  if ! python3 - "$engine" "$build_dir/bin/Resources/engine" "$out/BUG_ANIM.mov" "$work" <<'PY'
import json, subprocess, sys
engine, folder, clip, dest = sys.argv[1:5]
job = {"items": [{"id": clip, "kind": "clip", "path": clip, "name": "BUG_ANIM.mov", "number": "77"}],
       "files": {}, "dest": dest, "format": "Kahuna SWS", "standard": "1080i50", "split": True,
       "ignoreKey": False, "includeAudio": True, "autoPlay": False, "loopPlay": False,
       "tgaInterlaced": False, "mode": "sws", "inputType": "mov_only", "movFPS": "25", "fieldOrder": "TFF"}
child = subprocess.Popen([engine, "--engine", folder], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
child.stdin.write(json.dumps({"id": 1, "cmd": "convert", "args": job}) + "\n")
child.stdin.flush()
# Standard input stays open until the reply is in: closing it would stop the run.
reply = None
for line in child.stdout:
    message = json.loads(line)
    if message.get("id") == 1 and "event" not in message:
        reply = message
        break
child.stdin.close()
child.wait()
result = (reply or {}).get("result") or {}
if not reply or not reply.get("ok") or result.get("converted") != 1:
    sys.exit("could not write desk/77.SWS: %s" % json.dumps(reply))
PY
  then
    rm -rf "$work"
    exit 1
  fi
  mv "$work/77.SWS" "$out/desk/77.SWS"
  rm -rf "$work"
fi
