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

# Clips of uneven timing, 64×36, each picture different from the next (a moving pattern):
# RATE_SWITCH.mkv and .mov, H.264 at 25 fps for 1.6 s and then at 50 fps for 1.4 s (110 pictures, 3 s;
# the MKV gives only their average rate); TIME_GAP.mp4, H.264 at 25 fps whose pictures 31–40 come ten
# frames late (40 pictures, 2 s); MJPEG_GAP.mov, 30 JPEG pictures at 25 fps with a 0.2 s gap after the
# 15th (1.4 s); STEP_SWITCH.mkv, flat greys of luma 20, 30, 40 … one per picture, 0.2 s at 25 fps and
# then 0.2 s at 50 fps (15 pictures).
moving="format=yuv420p,geq=lum='128+90*sin((X+T*75)/5)+Y':cb='128+40*sin((Y+T*25)/7)':cr='128+30*cos((X-T*50)/9)'"
if [ ! -s "$out/RATE_SWITCH.mov" ]; then
  "${ff[@]}" -f lavfi -i "color=c=gray:s=64x36:r=25:d=1.6,$moving" -f lavfi -i "color=c=gray:s=64x36:r=50:d=1.4,$moving" \
    -filter_complex "[0][1]concat=n=2:v=1" -fps_mode passthrough -c:v libx264 -g 10 "$out/.RATE_SWITCH.tmp.mp4"
  "${ff[@]}" -i "$out/.RATE_SWITCH.tmp.mp4" -c copy "$out/RATE_SWITCH.mkv"
  "${ff[@]}" -i "$out/.RATE_SWITCH.tmp.mp4" -c copy "$out/.RATE_SWITCH.tmp.mov"
  rm "$out/.RATE_SWITCH.tmp.mp4"
  mv "$out/.RATE_SWITCH.tmp.mov" "$out/RATE_SWITCH.mov"
fi
if [ ! -s "$out/TIME_GAP.mp4" ]; then
  "${ff[@]}" -f lavfi -i "color=c=gray:s=64x36:r=25:d=1.6,$moving" -vf "setpts='PTS+if(gte(N,30),10/(25*TB),0)'" \
    -fps_mode passthrough -c:v libx264 -g 10 "$out/.TIME_GAP.tmp.mp4"
  mv "$out/.TIME_GAP.tmp.mp4" "$out/TIME_GAP.mp4"
fi
if [ ! -s "$out/MJPEG_GAP.mov" ]; then
  "${ff[@]}" -f lavfi -i "color=c=gray:s=64x36:r=25:d=1.2,$moving" -vf "setpts='PTS+if(gte(N,15),0.2/TB,0)'" \
    -fps_mode passthrough -c:v mjpeg -q:v 3 -pix_fmt yuvj420p "$out/.MJPEG_GAP.tmp.mov"
  mv "$out/.MJPEG_GAP.tmp.mov" "$out/MJPEG_GAP.mov"
fi
if [ ! -s "$out/STEP_SWITCH.mkv" ]; then
  "${ff[@]}" -f lavfi -i "color=c=gray:s=64x36:r=25:d=0.2" -f lavfi -i "color=c=gray:s=64x36:r=50:d=0.2" \
    -filter_complex "[0][1]concat=n=2:v=1,format=yuv420p,geq=lum='20+10*N':cb=128:cr=128" \
    -fps_mode passthrough -c:v libx264 -qp 0 "$out/.STEP_SWITCH.tmp.mp4"
  "${ff[@]}" -i "$out/.STEP_SWITCH.tmp.mp4" -c copy "$out/.STEP_SWITCH.tmp.mkv"
  rm "$out/.STEP_SWITCH.tmp.mp4"
  mv "$out/.STEP_SWITCH.tmp.mkv" "$out/STEP_SWITCH.mkv"
fi

# MPEG-4 Part 2 AVIs with two B-frames between keyframes 12 apart (64×36, 25 fps, 2 s, moving):
# UNPACKED_B.avi as the tool's AVI muxer writes it, and PACKED_B.avi, the same pictures with each P- or
# I-frame and the B-frame after it in one chunk and a not-coded placeholder picture after the B-frames,
# the way old encoders and cameras wrote them (their user data ends in "p").
if [ ! -s "$out/PACKED_B.avi" ]; then
  "${ff[@]}" -f lavfi -i "color=c=gray:s=64x36:r=25:d=2,$moving" -c:v mpeg4 -bf 2 -g 12 -q:v 3 "$out/.UNPACKED_B.tmp.avi"
  python3 - "$out/.UNPACKED_B.tmp.avi" "$out/.PACKED_B.tmp.avi" <<'PY'
import struct, sys

data = open(sys.argv[1], 'rb').read()

def chunks(start, end):
    while start + 8 <= end:
        fourcc, size = data[start:start + 4], struct.unpack('<I', data[start + 4:start + 8])[0]
        yield start, fourcc, size
        start += 8 + size + (size & 1)

top = list(chunks(12, len(data)))
movi = next(c for c in top if c[1] == b'LIST' and data[c[0] + 8:c[0] + 12] == b'movi')
pictures = [data[at + 8:at + 8 + size] for at, fourcc, size in chunks(movi[0] + 12, movi[0] + 8 + movi[2])
            if fourcc == b'00dc']
VOP = b'\x00\x00\x01\xb6'

def kind(picture):
    return 'IPBS'[picture[picture.find(VOP) + 4] >> 6]

def placeholder(after):
    # A P-VOP that is not coded, at the time of the picture it follows (25 fps: a 5-bit time increment).
    bits = ''.join(format(b, '08b') for b in after[after.find(VOP) + 4:after.find(VOP) + 8])
    at = 2
    while bits[at] == '1':
        at += 1
    out = '01' + '0' + '1' + bits[at + 2:at + 7] + '1' + '0' + '0'
    out += '1' * (-len(out) % 8)
    return VOP + int(out, 2).to_bytes(len(out) // 8, 'big')

packed, i = [], 0
while i < len(pictures):
    if kind(pictures[i]) in 'IP' and i + 1 < len(pictures) and kind(pictures[i + 1]) == 'B':
        j = i + 1
        while j < len(pictures) and kind(pictures[j]) == 'B':
            j += 1
        packed += [pictures[i] + pictures[i + 1]] + pictures[i + 2:j] + [placeholder(pictures[i])]
        i = j
    else:
        packed.append(pictures[i])
        i += 1
assert len(packed) == len(pictures)
first = packed[0].find(VOP)
packed[0] = packed[0][:first] + b'\x00\x00\x01\xb2DivX503b1393p' + packed[0][first:]

body, index = b'', b''
for picture in packed:
    index += b'00dc' + struct.pack('<III', 0x10 if kind(picture) == 'I' else 0, 4 + len(body), len(picture))
    body += b'00dc' + struct.pack('<I', len(picture)) + picture + b'\x00' * (len(picture) & 1)
rest = b''
for at, fourcc, size in top:
    if at == movi[0]:
        rest += b'LIST' + struct.pack('<I', 4 + len(body)) + b'movi' + body
    elif fourcc == b'idx1':
        rest += b'idx1' + struct.pack('<I', len(index)) + index
    else:
        rest += data[at:at + 8 + size + (size & 1)]
open(sys.argv[2], 'wb').write(b'RIFF' + struct.pack('<I', 4 + len(rest)) + b'AVI ' + rest)
PY
  mv "$out/.UNPACKED_B.tmp.avi" "$out/UNPACKED_B.avi"
  mv "$out/.PACKED_B.tmp.avi" "$out/PACKED_B.avi"
fi

# A long, light clip: 250 frames (10 s at 25 fps) of 160x90 ProRes 422 Proxy, each a flat colour that
# names its frame: red 16 * (n mod 16) + 8, green 16 * (n div 16) + 8, blue 128 (under 100 KB).
if [ ! -s "$out/COUNT_250.mov" ]; then
  "${ff[@]}" -f lavfi \
    -i "color=c=black:s=160x90:r=25:d=10,format=rgb24,geq=r='16*mod(N\\,16)+8':g='16*floor(N/16)+8':b='128'" \
    -c:v prores_ks -profile:v 0 -pix_fmt yuv422p10le -qscale:v 31 "$out/.COUNT_250.tmp.mov"
  mv "$out/.COUNT_250.tmp.mov" "$out/COUNT_250.mov"
fi

# Long, light clips for the player's jumps: one stream of 1,500 frames (60 s at 25 fps) of 64x36 H.264
# with B-frames and a keyframe every 25 frames, muxed unchanged into MP4, MKV and TS (under 1 MB each).
# Each frame is a flat colour that names it: red 16 * (n mod 16) + 8, green 16 * (n div 16 mod 16) + 8,
# blue 16 * (n div 256) + 8.
if [ ! -s "$out/JUMP_LONG.mp4" ]; then
  "${ff[@]}" -f lavfi \
    -i "color=c=black:s=64x36:r=25:d=60,format=rgb24,geq=r='16*mod(N\\,16)+8':g='16*mod(floor(N/16)\\,16)+8':b='16*floor(N/256)+8'" \
    -c:v libx264 -preset veryfast -bf 2 -g 25 -sc_threshold 0 -pix_fmt yuv420p "$out/.JUMP_LONG.tmp.mp4"
  mv "$out/.JUMP_LONG.tmp.mp4" "$out/JUMP_LONG.mp4"
fi
for container in mkv ts; do
  if [ ! -s "$out/JUMP_LONG.$container" ]; then
    "${ff[@]}" -i "$out/JUMP_LONG.mp4" -c copy "$out/.JUMP_LONG.tmp.$container"
    mv "$out/.JUMP_LONG.tmp.$container" "$out/JUMP_LONG.$container"
  fi
done

# Clips cut from a stream, which begin with pictures a decoder never gives out (160x90, 25 fps, moving).
# OPEN_GOP_M2.*: MPEG-2 with open groups of 12 and two B-frames, cut with a stream copy at its I-frame
# at 2 s (its two leading B-frames refer to what was cut off) into TS, MKV, MXF and MOV (no edit list),
# with a 1 kHz tone from 5 s in the TS and MKV;
# OPEN_GOP_HEVC.*: HEVC with open groups (a CRA picture every second, its RASL pictures lead it), cut
# the same way into MKV, TS and MP4; MID_STREAM_*.ts: TS files taken from 60 % into a stream, as a
# recording that starts mid-stream (MPEG-2, and H.264 with open and with closed groups).
if [ ! -s "$out/MID_STREAM_H264_CLOSED.ts" ]; then
  tmp=$(mktemp -d "$out/.opengop-XXXXXX")
  "${ff[@]}" -f lavfi -i "testsrc2=s=160x90:r=25:d=6" -f lavfi -i "aevalsrc='if(gte(t,5),0.5*sin(2*PI*1000*t),0)':s=48000:d=6" \
    -c:v mpeg2video -g 12 -bf 2 -q:v 4 -c:a mp2 -f mpegts "$tmp/m2.ts"
  "${ff[@]}" -f lavfi -i "testsrc2=s=160x90:r=25:d=6" -c:v libx265 -pix_fmt yuv420p \
    -x265-params log-level=error:keyint=25:min-keyint=25:open-gop=1 "$tmp/hevc.mkv"
  "${ff[@]}" -f lavfi -i "testsrc2=s=160x90:r=25:d=6" -c:v libx264 -g 25 -bf 2 -x264-params open-gop=1 \
    -f mpegts "$tmp/h264open.ts"
  "${ff[@]}" -f lavfi -i "testsrc2=s=160x90:r=25:d=6" -c:v libx264 -g 25 -bf 2 -f mpegts "$tmp/h264closed.ts"
  for ext in ts mkv; do
    "${ff[@]}" -ss 2 -i "$tmp/m2.ts" -c copy "$out/OPEN_GOP_M2.$ext"
  done
  "${ff[@]}" -ss 2 -i "$tmp/m2.ts" -c copy -an "$out/OPEN_GOP_M2.mxf"
  "${ff[@]}" -ss 2 -i "$tmp/m2.ts" -c copy -an -use_editlist 0 "$out/OPEN_GOP_M2.mov"
  for ext in mkv ts; do
    "${ff[@]}" -ss 2 -i "$tmp/hevc.mkv" -c copy "$out/OPEN_GOP_HEVC.$ext"
  done
  "${ff[@]}" -ss 2 -i "$tmp/hevc.mkv" -c copy -use_editlist 0 "$out/OPEN_GOP_HEVC.mp4"
  # From a byte 60 % in, on a TS packet's boundary plus a few bytes (the reader finds the next sync).
  for pair in m2:MID_STREAM_M2 h264open:MID_STREAM_H264_OPEN h264closed:MID_STREAM_H264_CLOSED; do
    size=$(stat -c %s "$tmp/${pair%%:*}.ts")
    tail -c $(( size * 4 / 10 / 188 * 188 + 100 )) "$tmp/${pair%%:*}.ts" > "$out/.${pair#*:}.tmp.ts"
    mv "$out/.${pair#*:}.tmp.ts" "$out/${pair#*:}.ts"
  done
  rm -rf "$tmp"
fi

# Clips whose rate is their pictures' commonest step (64x36 H.264, moving as RATE_SWITCH). PHONE_RATE.mp4:
# 162 pictures in 1/90000, 90 at 30 fps and then 72 at 24 fps (89 steps of 3000, one of 3720, 71 of
# 3750), as a phone writes a clip whose rate drops. GAP_NEAR.mkv: 120 pictures at 30 fps with a 5 s gap
# after picture 60 and picture 100 only 64 µs after picture 99. SAME_TIME.mkv: 60 pictures at 30 fps,
# picture 30 (a keyframe) with picture 29's time.
if [ ! -s "$out/SAME_TIME.mkv" ]; then
  "${ff[@]}" -f lavfi -i "color=c=gray:s=64x36:r=30,$moving" -frames:v 162 \
    -vf "settb=1/90000,setpts='if(lt(N,90),N*3000,270720+(N-90)*3750)'" -fps_mode passthrough \
    -enc_time_base:v 1/90000 -video_track_timescale 90000 -c:v libx264 -g 30 "$out/.PHONE_RATE.tmp.mp4"
  mv "$out/.PHONE_RATE.tmp.mp4" "$out/PHONE_RATE.mp4"
  # Made in MP4, whose time scale keeps the 64 µs; the MKV copy then gives only the average rate.
  "${ff[@]}" -f lavfi -i "color=c=gray:s=64x36:r=30,$moving" -frames:v 120 \
    -vf "settb=1/1000000,setpts='if(lt(N,60),N*1000000/30,if(lt(N,100),5000000+N*1000000/30,5000000+99*1000000/30+64+(N-100)*1000000/30))'" \
    -fps_mode passthrough -enc_time_base:v 1/1000000 -video_track_timescale 1000000 -c:v libx264 -bf 0 -g 30 \
    "$out/.GAP_NEAR.tmp.mp4"
  "${ff[@]}" -i "$out/.GAP_NEAR.tmp.mp4" -c copy "$out/.GAP_NEAR.tmp.mkv"
  rm "$out/.GAP_NEAR.tmp.mp4"
  mv "$out/.GAP_NEAR.tmp.mkv" "$out/GAP_NEAR.mkv"
  "${ff[@]}" -f lavfi -i "color=c=gray:s=64x36:r=30,$moving" -frames:v 60 \
    -vf "settb=1/1000,setpts='if(eq(N,30),29,N)*1000/30'" -fps_mode passthrough -enc_time_base:v 1/1000 \
    -c:v libx264 -bf 0 -g 30 "$out/.SAME_TIME.tmp.mkv"
  mv "$out/.SAME_TIME.tmp.mkv" "$out/SAME_TIME.mkv"
fi

# The clean-clip sweep's clips: healthy clips of every kind the tool here writes, tiny (160x90 unless
# said, 25 fps, 0.32 s, a softened test pattern), in sweep/ under the names tests/convert/
# CleanClipSweepTest.cpp lists them by. A kind whose encoder the tool lacks is left out. They are made
# side by side, a few at a time; those cut from another by a stream copy (intra-refresh-cut.mkv,
# edit-list.mov, turned.mp4) once the rest are in place.
sweep="$out/sweep"
mkdir -p "$sweep"
sweep_encoders=$(ffmpeg -hide_banner -encoders 2>/dev/null)
sweep_started=()
# sweep_clip <file> <encoder> <the tool's arguments before the output file>...
sweep_clip() {
  local file=$1 encoder=$2
  shift 2
  if [ -s "$sweep/$file" ] || [[ $sweep_encoders != *" $encoder "* ]]; then
    return 0
  fi
  while [ "$(jobs -pr | wc -l)" -ge "$(nproc)" ]; do
    wait -n || true
  done
  local tmp="$sweep/.${file%.*}.tmp.${file##*.}"
  # (SVT_LOG: the AV1 encoder's banner stays out of the log.)
  { SVT_LOG=2 "${ff[@]}" "$@" "$tmp" && mv "$tmp" "$sweep/$file" || rm -f "$tmp"; } &
  sweep_started+=("$file")
}
plain=(-f lavfi -i "testsrc2=s=160x90:r=25:d=0.32,gblur=sigma=1.5")
plain96=(-f lavfi -i "testsrc2=s=160x96:r=25:d=0.32")
small=(-f lavfi -i "testsrc2=s=256x144:r=25:d=0.16")
rgba="testsrc2=s=160x90:r=25:d=0.32,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='40+2*X'"
x265=(-c:v libx265 -x265-params log-level=error)
sweep_clip h264-open-gop.mov libx264 "${plain[@]}" -c:v libx264 -bf 3 -x264-params keyint=4:open-gop=1
sweep_clip h264-10bit.mov libx264 "${plain[@]}" -c:v libx264 -pix_fmt yuv420p10le
sweep_clip h264-mbaff.mov libx264 "${plain96[@]}" -c:v libx264 -flags +ildct+ilme -x264-params tff=1
sweep_clip hevc-8bit.mov libx265 "${plain[@]}" "${x265[@]}"
sweep_clip hevc-10bit.mov libx265 "${plain[@]}" "${x265[@]}" -pix_fmt yuv420p10le
sweep_clip vp9.webm libvpx-vp9 "${plain[@]}" -c:v libvpx-vp9 -deadline realtime -cpu-used 8
sweep_clip av1.mkv libsvtav1 "${plain96[@]}" -c:v libsvtav1 -preset 12
sweep_clip mpeg2.mpg mpeg2video "${plain[@]}" -c:v mpeg2video -bf 2 -q:v 3
sweep_clip mpeg4.mov mpeg4 "${plain[@]}" -c:v mpeg4 -bf 2 -q:v 3
sweep_clip mjpeg.avi mjpeg "${plain[@]}" -c:v mjpeg -q:v 3
sweep_clip dnxhr.mov dnxhd "${small[@]}" -c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p
sweep_clip prores.mov prores_ks "${plain[@]}" -c:v prores_ks -profile:v 3
sweep_clip ffv1.mkv ffv1 "${plain[@]}" -c:v ffv1
sweep_clip png-alpha.mov png -f lavfi -i "$rgba" -c:v png
sweep_clip qtrle-alpha.mov qtrle -f lavfi -i "$rgba" -c:v qtrle -pix_fmt argb
sweep_clip prores-4444.mov prores_ks -f lavfi -i "$rgba" -c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le
# HAP needs sizes in multiples of 4.
sweep_clip hap-alpha.mov hap -f lavfi -i "${rgba/160x90/160x96}" -c:v hap -format hap_alpha
sweep_clip cfhd.mov cfhd "${plain[@]}" -c:v cfhd
sweep_clip uyvy.mov rawvideo "${plain[@]}" -c:v rawvideo -pix_fmt uyvy422
sweep_clip v210.mov v210 "${plain[@]}" -c:v v210
sweep_clip mjpeg-mov.mov mjpeg "${plain[@]}" -c:v mjpeg -q:v 3
# The same codecs in the other containers they come in.
sweep_clip h264-mp4.mp4 libx264 "${plain[@]}" -c:v libx264
sweep_clip h264-mkv.mkv libx264 "${plain[@]}" -c:v libx264
sweep_clip h264-avi.avi libx264 "${plain[@]}" -c:v libx264
sweep_clip h264-flv.flv libx264 "${plain[@]}" -c:v libx264
sweep_clip h264-mbaff-ts.ts libx264 "${plain96[@]}" -c:v libx264 -flags +ildct+ilme -x264-params tff=1
# The tool's MXF of H.264 gives each picture its decoding time as the time it is shown: with B-frames,
# and with an open group whose keyframe's leading pictures follow it in the file.
sweep_clip h264-mxf.mxf libx264 "${plain[@]}" -c:v libx264 -bf 2 -g 4
sweep_clip h264-open-gop-mxf.mxf libx264 "${plain[@]}" -c:v libx264 -bf 2 \
  -x264-params keyint=3:open-gop=1:b-adapt=0:scenecut=0
sweep_clip hevc-mp4.mp4 libx265 "${plain[@]}" "${x265[@]}"
sweep_clip hevc-mkv.mkv libx265 "${plain[@]}" "${x265[@]}"
sweep_clip hevc-ts.ts libx265 "${plain[@]}" "${x265[@]}"
sweep_clip av1-mp4.mp4 libsvtav1 "${plain96[@]}" -c:v libsvtav1 -preset 12
sweep_clip vp8.webm libvpx "${plain[@]}" -c:v libvpx -deadline realtime -cpu-used 8
sweep_clip mpeg2-ts.ts mpeg2video "${plain[@]}" -c:v mpeg2video -bf 2 -q:v 3
sweep_clip mpeg2-mxf.mxf mpeg2video "${plain[@]}" -c:v mpeg2video -bf 2 -q:v 3
# Interlaced 4:2:2 with B-frames, as HD cameras record it.
sweep_clip mpeg2-422-mxf.mxf mpeg2video -f lavfi -i "testsrc2=s=160x96:r=25:d=0.32,gblur=sigma=1.5" \
  -c:v mpeg2video -pix_fmt yuv422p -bf 2 -q:v 3 -flags +ildct+ilme -top 1
# Standard definition: intra-only MPEG-2 in the D-10 MXF, and DV (four frames each). In one slice the
# encoder cannot pad this plain picture out to the format's fixed frame size ("stuffing too large");
# four slices can, also on a machine with one CPU.
sweep_clip imx-d10.mxf mpeg2video -f lavfi -i "testsrc2=s=720x608:r=25:d=0.16" \
  -c:v mpeg2video -pix_fmt yuv422p -g 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 \
  -rc_init_occupancy 2000000 -flags +ildct+ilme -top 1 -threads 4 -f mxf_d10
sweep_clip dv-avi.avi dvvideo -f lavfi -i "testsrc2=s=720x576:r=25:d=0.16" -c:v dvvideo -pix_fmt yuv420p
sweep_clip dnxhr-mxf.mxf dnxhd "${small[@]}" -c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p
sweep_clip dnxhr-opatom.mxf dnxhd "${small[@]}" -c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p -f mxf_opatom
sweep_clip jpeg2000-mxf.mxf jpeg2000 "${plain[@]}" -c:v jpeg2000
sweep_clip mpeg4-avi.avi mpeg4 "${plain[@]}" -c:v mpeg4 -bf 2 -q:v 3
sweep_clip wmv2.wmv wmv2 "${plain[@]}" -c:v wmv2
# Xvid packs each B-frame into the chunk of the picture decoded before it, and leaves a chunk empty for
# each picture it holds back: the AVI lists more places than the tool shows pictures.
sweep_clip xvid-avi.avi libxvid "${plain[@]}" -c:v libxvid -bf 2 -g 12 -q:v 3
# Refreshed by stripes, with no keyframe after the first (1.2 s).
sweep_clip h264-intra-refresh.mp4 libx264 -f lavfi -i "testsrc2=s=160x90:r=25:d=1.2,gblur=sigma=1.5" \
  -c:v libx264 -x264-params intra-refresh=1:keyint=10:bframes=0
sweep_clip start-time.ts libx264 "${plain[@]}" -c:v libx264
sweep_clip rate-2997.mov libx264 -f lavfi -i "testsrc2=s=160x90:r=30000/1001:d=0.3" -c:v libx264
sweep_clip rate-5994.mov prores_ks -f lavfi -i "testsrc2=s=160x90:r=60000/1001:d=0.15" -c:v prores_ks
# Four pictures 40 ms apart, then four 80 ms apart.
sweep_clip variable-rate.mov libx264 "${plain[@]}" -vf "setpts='(N+max(N-4,0))*0.04/TB'" \
  -fps_mode passthrough -c:v libx264
wait
# Cut where a refresh begins: the decoder is whole again only at the recovery point.
if [ -s "$sweep/h264-intra-refresh.mp4" ]; then
  sweep_clip intra-refresh-cut.mkv libx264 -i "$sweep/h264-intra-refresh.mp4" -ss 0.3 -map 0 -c copy
fi
# Cut from the open-GOP clip after its first frames without decoding: an edit list.
if [ -s "$sweep/h264-open-gop.mov" ]; then
  sweep_clip edit-list.mov libx264 -ss 0.12 -i "$sweep/h264-open-gop.mov" -c copy
fi
# Shown turned a quarter, as the display matrix of a phone's portrait clip says.
if [ -s "$sweep/h264-mp4.mp4" ]; then
  sweep_clip turned.mp4 libx264 -i "$sweep/h264-mp4.mp4" -c copy -metadata:s:v:0 rotate=90
fi
wait
for file in "${sweep_started[@]}"; do
  if [ ! -s "$sweep/$file" ]; then
    echo "could not make sweep/$file" >&2
    exit 1
  fi
done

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

# Pictures that stand upright only once turned (64×48 as decoded, a moving test pattern):
# TURN_90.mp4 and TURN_270.mp4, H.264 of 8 pictures whose display matrix turns them a quarter (the
# tool's `rotate` tag, which it writes on a stream copy); TURN_MIRROR.mp4 (mirrored left to right) and
# TURN_DIAGONAL.mp4 (mirrored along the diagonal), whose track header's matrix is set by hand, as the
# tool here writes no mirroring; EXIF_1.jpg … EXIF_8.jpg, one JPEG with each EXIF orientation, its
# APP1 segment written by hand (the tool writes no EXIF).
if [ ! -s "$out/TURN_DIAGONAL.mp4" ]; then
  "${ff[@]}" -f lavfi -i "testsrc2=s=64x48:r=25:d=0.32" -c:v libx264 -pix_fmt yuv420p -g 4 "$out/.TURN.tmp.mp4"
  "${ff[@]}" -i "$out/.TURN.tmp.mp4" -c copy -metadata:s:v:0 rotate=90 "$out/TURN_90.mp4"
  "${ff[@]}" -i "$out/.TURN.tmp.mp4" -c copy -metadata:s:v:0 rotate=270 "$out/TURN_270.mp4"
  python3 - "$out/.TURN.tmp.mp4" "$out" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
box = data.index(b'tkhd') - 4
# The matrix follows the version, flags, times, track, duration, layer, group and volume.
matrix = box + 8 + (52 if data[box + 8] == 1 else 40)
for name, (a, b, c, d) in {'TURN_MIRROR.mp4': (-1, 0, 0, 1), 'TURN_DIAGONAL.mp4': (0, 1, 1, 0)}.items():
    turned = bytearray(data)
    struct.pack_into('>9i', turned, matrix, a << 16, b << 16, 0, c << 16, d << 16, 0, 0, 0, 1 << 30)
    open(sys.argv[2] + '/.' + name, 'wb').write(turned)
PY
  rm "$out/.TURN.tmp.mp4"
  mv "$out/.TURN_MIRROR.mp4" "$out/TURN_MIRROR.mp4"
  mv "$out/.TURN_DIAGONAL.mp4" "$out/TURN_DIAGONAL.mp4"
fi
if [ ! -s "$out/EXIF_8.jpg" ]; then
  "${ff[@]}" -f lavfi -i "testsrc2=s=64x48" -frames:v 1 -q:v 2 "$out/.EXIF.tmp.jpg"
  python3 - "$out/.EXIF.tmp.jpg" "$out" <<'PY'
import struct, sys
jpeg = open(sys.argv[1], 'rb').read()
for orientation in range(1, 9):
    # "Exif", then a little-endian TIFF header whose one directory holds Orientation (SHORT).
    tiff = b'II*\x00' + struct.pack('<IH', 8, 1) + struct.pack('<HHIHH', 0x0112, 3, 1, orientation, 0) \
           + struct.pack('<I', 0)
    body = b'Exif\x00\x00' + tiff
    open('%s/EXIF_%d.jpg' % (sys.argv[2], orientation), 'wb').write(
        jpeg[:2] + b'\xff\xe1' + struct.pack('>H', len(body) + 2) + body + jpeg[2:])
PY
  rm "$out/.EXIF.tmp.jpg"
fi

# Clips whose rows of 8-bit R, G, B, A are not a whole number of 64-byte vectors: WIDTH_36.mp4 (36×64)
# and WIDTH_40.mp4 (40×64), H.264 4:2:0 of 4 pictures (a portrait picture 1080 wide is another such).
for width in 36 40; do
  if [ ! -s "$out/WIDTH_$width.mp4" ]; then
    "${ff[@]}" -f lavfi -i "testsrc2=s=${width}x64:r=25:d=0.16" -c:v libx264 -pix_fmt yuv420p "$out/.WIDTH_$width.tmp.mp4"
    mv "$out/.WIDTH_$width.tmp.mp4" "$out/WIDTH_$width.mp4"
  fi
done

# Stills with odd sides, which a MOV pads to even ones: PAD_33x19.png (both odd), PAD_33x18.png and
# PAD_32x19.png (one), PAD_1919x1079.png (both, at HD size).
# The test pattern, softened so that the 4:2:2 of a MOV keeps its colours, comes in even sizes only: it
# is cut to the odd ones.
for size in 33x19 33x18 32x19 1919x1079; do
  if [ ! -s "$out/PAD_$size.png" ]; then
    w=${size%x*} h=${size#*x}
    "${ff[@]}" -f lavfi -i "testsrc2=s=$(((w + 1) & ~1))x$(((h + 1) & ~1)),gblur=sigma=2,format=rgb24,crop=$w:$h:0:0" \
      -frames:v 1 "$out/.PAD_$size.tmp.png"
    mv "$out/.PAD_$size.tmp.png" "$out/PAD_$size.png"
  fi
done

# Pictures stored with pixels that are not square, each holding a white disc that is round as the
# picture is shown (its pixels' shape, the sample aspect ratio, applied across), on black; 2 frames at
# 25 fps. SHAPE_HDV.ts: MPEG-2 1440x1080, top field first, pixels 4:3 (shown 16:9, as HDV and HD camera
# clips are stored), said only by the stream. SHAPE_DV_43.dv and SHAPE_DV_169.dv: DV PAL 720x576,
# pixels 16:15 (shown 4:3) and 64:45 (shown 16:9). SHAPE_SQUARE.mp4: H.264 1920x1080, square pixels.
# SHAPE_KEYED.mov: ProRes 4444 360x270, pixels 4:3 said by the container, whose key is the disc too.
# SHAPE_TURNED.mp4: H.264 240x180, pixels 4:3, turned a quarter by its display matrix. SHAPE_JFIF.jpg
# and SHAPE_PHYS.png: 320x240 stills whose disc is round in their stored pixels, with a JFIF density
# and a pHYs chunk of 2:1.
disc() { # <pixel shape> <inside> <outside>: a geq expression, centred between the middle pixels
  echo "if(lt(pow((X+0.5-W/2)*$1\\,2)+pow(Y+0.5-H/2\\,2)\\,pow(0.4*H\\,2))\\,$2\\,$3)"
}
shape_yuv() { # <size> <pixel shape>
  echo "color=c=black:s=$1:r=25:d=0.08,format=yuv420p,geq=lum='$(disc "$2" 235 16)':cb=128:cr=128,setsar=$2"
}
if [ ! -s "$out/SHAPE_PHYS.png" ]; then
  tmp=$(mktemp -d "$out/.shape-XXXXXX")
  "${ff[@]}" -f lavfi -i "$(shape_yuv 1440x1080 4/3)" -c:v mpeg2video -flags +ilme+ildct -top 1 -q:v 4 \
    -f mpegts "$tmp/SHAPE_HDV.ts"
  "${ff[@]}" -f lavfi -i "$(shape_yuv 720x576 16/15)" -c:v dvvideo -f dv "$tmp/SHAPE_DV_43.dv"
  "${ff[@]}" -f lavfi -i "$(shape_yuv 720x576 64/45)" -c:v dvvideo -f dv "$tmp/SHAPE_DV_169.dv"
  "${ff[@]}" -f lavfi -i "$(shape_yuv 1920x1080 1)" -c:v libx264 "$tmp/SHAPE_SQUARE.mp4"
  "${ff[@]}" -f lavfi \
    -i "color=c=black:s=360x270:r=25:d=0.08,format=rgba,geq=r='$(disc 4/3 255 0)':g='$(disc 4/3 255 0)':b='$(disc 4/3 255 0)':a='$(disc 4/3 255 0)',setsar=4/3" \
    -c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le -alpha_bits 8 -qscale:v 10 "$tmp/SHAPE_KEYED.mov"
  "${ff[@]}" -f lavfi -i "$(shape_yuv 240x180 4/3)" -c:v libx264 "$tmp/turned.mp4"
  "${ff[@]}" -i "$tmp/turned.mp4" -c copy -metadata:s:v:0 rotate=90 "$tmp/SHAPE_TURNED.mp4"
  rm "$tmp/turned.mp4"
  "${ff[@]}" -f lavfi -i "color=c=black:s=320x240,format=yuvj420p,geq=lum='$(disc 1 235 16)':cb=128:cr=128,setsar=2" \
    -frames:v 1 "$tmp/SHAPE_JFIF.jpg"
  "${ff[@]}" -f lavfi -i "color=c=black:s=320x240,format=gray,geq=lum='$(disc 1 255 0)',setsar=2" \
    -frames:v 1 -pix_fmt rgb24 "$tmp/SHAPE_PHYS.png"
  # The marker file last, once all the others are in place.
  mv "$tmp"/SHAPE_*.{ts,dv,mp4,mov,jpg} "$out/"
  mv "$tmp/SHAPE_PHYS.png" "$out/"
  rmdir "$tmp"
fi

# Long groups of pictures for the player's jumps: 750 frames (30 s at 25 fps) of 160x90, a keyframe
# every 250 frames and three B-frames, each frame a flat colour that names it (as JUMP_LONG). LONG_GOP.*:
# H.264 muxed unchanged into MP4, MKV and TS; LONG_GOP_HEVC.ts: HEVC with open groups (a CRA picture
# every 250 frames, its leading pictures shown before it).
if [ ! -s "$out/LONG_GOP_HEVC.ts" ]; then
  tmp=$(mktemp -d "$out/.longgop-XXXXXX")
  colours="color=c=black:s=160x90:r=25:d=30,format=rgb24,geq=r='16*mod(N\\,16)+8':g='16*mod(floor(N/16)\\,16)+8':b='16*floor(N/256)+8'"
  "${ff[@]}" -f lavfi -i "$colours" -c:v libx264 -preset veryfast -pix_fmt yuv420p \
    -x264-params keyint=250:min-keyint=250:scenecut=0:bframes=3 "$tmp/LONG_GOP.mp4"
  for container in mkv ts; do
    "${ff[@]}" -i "$tmp/LONG_GOP.mp4" -c copy "$tmp/LONG_GOP.$container"
  done
  "${ff[@]}" -f lavfi -i "$colours" -c:v libx265 -pix_fmt yuv420p \
    -x265-params log-level=error:keyint=250:min-keyint=250:scenecut=0:bframes=3:open-gop=1 "$tmp/LONG_GOP_HEVC.ts"
  mv "$tmp"/LONG_GOP.* "$out/"
  mv "$tmp/LONG_GOP_HEVC.ts" "$out/"
  rmdir "$tmp"
fi

# Stream copies with sound cut at an open group of pictures (160x90, 25 fps, as OPEN_GOP_*, a 1 kHz tone
# from 5 s), into MOV and MP4 without an edit list: the muxer gives the first group's leading pictures
# times after its keyframe and after a hole, the keyframe keeping its own. OPEN_GOP_M2_SOUND.mov (MPEG-2,
# MPEG audio), OPEN_GOP_M2_SOUND.mp4 (the sound made AAC), OPEN_GOP_HEVC_SOUND.mov (HEVC, AAC).
if [ ! -s "$out/OPEN_GOP_HEVC_SOUND.mov" ]; then
  tmp=$(mktemp -d "$out/.opengopsound-XXXXXX")
  tone="aevalsrc='if(gte(t,5),0.5*sin(2*PI*1000*t),0)':s=48000:d=6"
  "${ff[@]}" -f lavfi -i "testsrc2=s=160x90:r=25:d=6" -f lavfi -i "$tone" \
    -c:v mpeg2video -g 12 -bf 2 -q:v 4 -c:a mp2 -f mpegts "$tmp/m2.ts"
  "${ff[@]}" -f lavfi -i "testsrc2=s=160x90:r=25:d=6" -f lavfi -i "$tone" -c:v libx265 -pix_fmt yuv420p \
    -x265-params log-level=error:keyint=25:min-keyint=25:open-gop=1 -c:a aac "$tmp/hevc.mkv"
  "${ff[@]}" -ss 2 -i "$tmp/m2.ts" -c copy -use_editlist 0 "$tmp/m2.mov"
  "${ff[@]}" -ss 2 -i "$tmp/m2.ts" -c:v copy -c:a aac -use_editlist 0 "$tmp/m2.mp4"
  "${ff[@]}" -ss 2 -i "$tmp/hevc.mkv" -c copy -use_editlist 0 "$tmp/hevc.mov"
  mv "$tmp/m2.mov" "$out/OPEN_GOP_M2_SOUND.mov"
  mv "$tmp/m2.mp4" "$out/OPEN_GOP_M2_SOUND.mp4"
  mv "$tmp/hevc.mov" "$out/OPEN_GOP_HEVC_SOUND.mov"
  rm -rf "$tmp"
fi

# Even clips whose container gives only their average rate (64x36 H.264, moving as RATE_SWITCH, made in
# MP4 and copied into MKV, which keeps milliseconds): DROP_ONE.mkv, 8 s at 25 fps with picture 100
# dropped (199 pictures, the average 24.875); RATE_5994.mkv, 120 pictures at 59.94 fps (19001/317);
# RATE_26.mkv, 26 pictures at a steady 26 fps, a rate of its own near 25.
if [ ! -s "$out/RATE_26.mkv" ]; then
  "${ff[@]}" -f lavfi -i "color=c=gray:s=64x36:r=25,$moving" -frames:v 199 -vf "select='not(eq(n\,100))'" \
    -fps_mode passthrough -c:v libx264 -g 25 "$out/.DROP_ONE.tmp.mp4"
  "${ff[@]}" -i "$out/.DROP_ONE.tmp.mp4" -c copy "$out/.DROP_ONE.tmp.mkv"
  rm "$out/.DROP_ONE.tmp.mp4"
  mv "$out/.DROP_ONE.tmp.mkv" "$out/DROP_ONE.mkv"
  "${ff[@]}" -f lavfi -i "color=c=gray:s=64x36:r=60000/1001,$moving" -frames:v 120 -c:v libx264 -g 30 \
    "$out/.RATE_5994.tmp.mp4"
  "${ff[@]}" -i "$out/.RATE_5994.tmp.mp4" -c copy "$out/.RATE_5994.tmp.mkv"
  rm "$out/.RATE_5994.tmp.mp4"
  mv "$out/.RATE_5994.tmp.mkv" "$out/RATE_5994.mkv"
  "${ff[@]}" -f lavfi -i "color=c=gray:s=64x36:r=26,$moving" -frames:v 26 -c:v libx264 -g 26 "$out/.RATE_26.tmp.mp4"
  "${ff[@]}" -i "$out/.RATE_26.tmp.mp4" -c copy "$out/.RATE_26.tmp.mkv"
  rm "$out/.RATE_26.tmp.mp4"
  mv "$out/.RATE_26.tmp.mkv" "$out/RATE_26.mkv"
fi

# Damaged clips whose damage a conversion at 25 fps meets only in the pictures it takes, or only in
# its decoder's log, each beside the healthy clip it was made from (testsrc2, 2 s, 160x90 unless said):
# - SEEK_B_240, SEEK_B_100, SEEK_B_50 (.mp4): H.264 at 240, 100 and 50 fps with a keyframe every
#   K = 232, 100 and 50 pictures and three B-pictures in a pyramid (SEEK_B_100 with adaptive B-picture
#   placement, which puts them so); picture K−1, a P-picture shown just before a keyframe that the
#   B-picture taken at 25 fps just before it refers to, is zeroed from 55 % of its length (up to
#   4 KB). Taking the next picture after that B-picture, a conversion seeks past picture K−1 where its
#   decoder looks fewer pictures ahead than the step (8, 2 and 1 CPUs and fewer).
# - SEEK_OPEN_GOP (.mp4, .ts): the same at 59.94 fps with open groups, K = 40 (the TS a stream copy).
# - SEEK_HEVC.mp4: HEVC at 240 fps (256x144, two slices a picture, closed groups), K = 232, the second
#   slice of picture K−1 zeroed after the first two bytes of its header.
# - HIDDEN_VP9.mkv: two-pass VP9 at 50 fps with hidden alt-ref pictures, each sent in one packet with
#   the picture shown after it; the hidden picture of the 14th packet is filled with 0xFF.
# - MJPEG_50.mov: MJPEG at 50 fps (1 s, 320x180); 4 KB zeroed from the last 4 bytes of picture 24 on,
#   so that picture 24 loses the end of its data and its end marker and picture 25 its start.
# Each is named <healthy name>_DAMAGED with the same extension.
if [ ! -s "$out/MJPEG_50_DAMAGED.mov" ]; then
  tmp=$(mktemp -d "$out/.damaged-XXXXXX")
  x264b="scenecut=0:bframes=3:b-pyramid=normal"
  "${ff[@]}" -f lavfi -i "testsrc2=s=160x90:r=240:d=2" -c:v libx264 -x264-params "keyint=232:min-keyint=232:$x264b" "$tmp/SEEK_B_240.mp4"
  "${ff[@]}" -f lavfi -i "testsrc2=s=160x90:r=100:d=2" -c:v libx264 -x264-params "keyint=100:min-keyint=100:$x264b:b-adapt=2" "$tmp/SEEK_B_100.mp4"
  "${ff[@]}" -f lavfi -i "testsrc2=s=160x90:r=50:d=2" -c:v libx264 -x264-params "keyint=50:min-keyint=50:$x264b" "$tmp/SEEK_B_50.mp4"
  "${ff[@]}" -f lavfi -i "testsrc2=s=160x90:r=60000/1001:d=2" -c:v libx264 -x264-params "keyint=40:min-keyint=40:$x264b:open-gop=1" "$tmp/SEEK_OPEN_GOP.mp4"
  "${ff[@]}" -f lavfi -i "testsrc2=s=256x144:r=240:d=2" -c:v libx265 -x265-params "log-level=error:keyint=232:min-keyint=232:scenecut=0:bframes=3:slices=2:open-gop=0" "$tmp/SEEK_HEVC.mp4"
  vp9=(-f lavfi -i "testsrc2=s=160x90:r=50:d=2" -c:v libvpx-vp9 -b:v 300k -auto-alt-ref 1 -lag-in-frames 16 -passlogfile "$tmp/vp9")
  "${ff[@]}" "${vp9[@]}" -pass 1 -f null -
  "${ff[@]}" "${vp9[@]}" -pass 2 "$tmp/HIDDEN_VP9.mkv"
  "${ff[@]}" -f lavfi -i "testsrc2=s=320x180:r=50:d=1" -c:v mjpeg -q:v 2 "$tmp/MJPEG_50.mov"
  python3 - "$tmp" <<'PY'
import json, subprocess, sys

folder = sys.argv[1]

def packets(path):
    """The picture packets, in the order they are shown: (pts, pos, size)."""
    listed = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v', '-show_entries',
                             'packet=pts,pos,size', '-of', 'json', path], capture_output=True, check=True)
    found = [(int(p['pts']), int(p['pos']), int(p['size'])) for p in json.loads(listed.stdout)['packets']]
    return sorted(found)

def damage(name, picture, how):
    path = '%s/%s' % (folder, name)
    data = bytearray(open(path, 'rb').read())
    _, pos, size = packets(path)[picture]
    how(data, pos, size)
    stem, ext = name.rsplit('.', 1)
    open('%s/%s_DAMAGED.%s' % (folder, stem, ext), 'wb').write(data)

def zero(data, start, end):
    data[start:end] = bytes(end - start)

def from55(data, pos, size):
    start = pos + size * 55 // 100
    zero(data, start, min(pos + size, start + 4096))

def secondSlice(data, pos, size):
    # HEVC units led by their length in 4 bytes; a slice's unit type is below 32.
    at, slices = pos, 0
    while at < pos + size:
        length = int.from_bytes(data[at:at + 4], 'big')
        if (data[at + 4] >> 1) & 0x3f < 32:
            slices += 1
            if slices == 2:
                zero(data, at + 6, at + 4 + length)
                return
        at += 4 + length
    raise SystemExit('SEEK_HEVC.mp4: picture 231 has no second slice')

def hiddenVp9(data, pos, size):
    # The block's data follows its track number, time and flags; a packet that holds a hidden picture is
    # a superframe, whose index ends it: a marker byte, the sizes of its pictures, the marker again.
    start = pos + 4
    marker = data[start + size - 1]
    frames, sizeBytes = (marker & 7) + 1, ((marker >> 3) & 3) + 1
    index = start + size - (2 + sizeBytes * frames)
    if marker & 0xe0 != 0xc0 or data[index] != marker:
        raise SystemExit('HIDDEN_VP9.mkv: packet 13 holds no hidden picture')
    hidden = int.from_bytes(data[index + 1:index + 1 + sizeBytes], 'little')
    data[start:start + hidden] = b'\xff' * hidden

def lostEnd(data, pos, size):
    zero(data, pos + size - 4, pos + size - 4 + 4096)

for name, picture in (('SEEK_B_240.mp4', 231), ('SEEK_B_100.mp4', 99), ('SEEK_B_50.mp4', 49),
                      ('SEEK_OPEN_GOP.mp4', 39)):
    damage(name, picture, from55)
damage('SEEK_HEVC.mp4', 231, secondSlice)
damage('HIDDEN_VP9.mkv', 13, hiddenVp9)
damage('MJPEG_50.mov', 24, lostEnd)
PY
  for name in SEEK_OPEN_GOP SEEK_OPEN_GOP_DAMAGED; do
    "${ff[@]}" -i "$tmp/$name.mp4" -c copy "$tmp/$name.ts"
  done
  rm -f "$tmp"/vp9*.log
  # The marker file last, once all the others are in place.
  mv "$tmp"/SEEK_* "$tmp"/HIDDEN_VP9* "$tmp/MJPEG_50.mov" "$out/"
  mv "$tmp/MJPEG_50_DAMAGED.mov" "$out/"
  rmdir "$tmp"
fi

# Damage a decoder or demuxer reports, each beside the healthy clip it was made from (testsrc2, 160x90
# unless said):
# - DV_PAL.dv: DV (720x576, 25 fps, 10 frames); 4 KB zeroed in the middle of picture 5, whose blocks
#   its decoder conceals.
# - THEORA_2997.ogv: Theora in Ogg (29.97 fps, 3 s); 4 KB zeroed in the middle of the file: a page
#   fails its checksum, and the pictures on it are lost.
# - VP8_50.webm, VP9_50.webm, AV1_30.mkv: VP8 and VP9 in WebM at 50 fps, AV1 in Matroska at 30 fps
#   (2 s); 4 KB zeroed from the place of the middle picture's packet: the demuxer cannot read on, and
#   the pictures from there are lost.
# - H264_50.mkv: H.264 with B-frames in Matroska (50 fps, 3 s), cut at two thirds of its bytes: the
#   file ends inside a block.
# - VP8_CLUSTERS_50.webm: VP8 in WebM (50 fps, 1 s, a keyframe every 25, each picture in a cluster of
#   its own); the ID of the cluster of picture 13 zeroed: that picture alone is lost, and the pictures
#   after it up to the keyframe are decoded from what it was not.
# Each is named <healthy name>_DAMAGED with the same extension. And CLUSTER_JUNK.mkv: H.264 in
# Matroska (25 fps, 4 s, a cluster a second) with 4 KB of zeros put in before its middle cluster: its
# demuxer reports bytes it cannot read, and loses no picture.
if [ ! -s "$out/CLUSTER_JUNK.mkv" ]; then
  tmp=$(mktemp -d "$out/.reported-XXXXXX")
  "${ff[@]}" -f lavfi -i "testsrc2=s=720x576:r=25" -frames:v 10 -c:v dvvideo -pix_fmt yuv420p -f dv "$tmp/DV_PAL.dv"
  "${ff[@]}" -f lavfi -i "testsrc2=s=160x90:r=30000/1001:d=3" -c:v libtheora -q:v 6 "$tmp/THEORA_2997.ogv"
  "${ff[@]}" -f lavfi -i "testsrc2=s=160x90:r=50:d=2" -c:v libvpx -b:v 300k "$tmp/VP8_50.webm"
  "${ff[@]}" -f lavfi -i "testsrc2=s=160x90:r=50:d=2" -c:v libvpx-vp9 -b:v 300k "$tmp/VP9_50.webm"
  "${ff[@]}" -f lavfi -i "testsrc2=s=160x90:r=30:d=2" -c:v libaom-av1 -cpu-used 8 -b:v 200k "$tmp/AV1_30.mkv"
  "${ff[@]}" -f lavfi -i "testsrc2=s=160x90:r=50:d=3" -c:v libx264 -x264-params bframes=3 "$tmp/H264_50.mkv"
  "${ff[@]}" -f lavfi -i "testsrc2=s=160x90:r=50:d=1" -c:v libvpx -g 25 -b:v 300k -cluster_time_limit 10 \
    "$tmp/VP8_CLUSTERS_50.webm"
  "${ff[@]}" -f lavfi -i "testsrc2=s=160x90:r=25:d=4" -c:v libx264 -g 25 -cluster_time_limit 1000 "$tmp/JUNK.mkv"
  python3 - "$tmp" <<'PY'
import json, os, subprocess, sys

folder = sys.argv[1]

def read(name):
    return bytearray(open('%s/%s' % (folder, name), 'rb').read())

def damaged(name, data):
    stem, ext = name.rsplit('.', 1)
    open('%s/%s_DAMAGED.%s' % (folder, stem, ext), 'wb').write(data)

def zeroed(name, start):
    data = read(name)
    end = min(len(data), start + 4096)
    data[start:end] = bytes(end - start)
    damaged(name, data)

def places(name):
    """The picture packets' places in the file, in the order they are shown."""
    listed = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v', '-show_entries', 'packet=pts,pos',
                             '-of', 'json', '%s/%s' % (folder, name)], capture_output=True, check=True)
    return [pos for _, pos in sorted((int(p['pts']), int(p['pos'])) for p in json.loads(listed.stdout)['packets'])]

def clusters(data):
    return [at for at in range(len(data)) if data[at:at + 4] == b'\x1f\x43\xb6\x75']

dvFrame = 144000  # the bytes of a DV frame of PAL
zeroed('DV_PAL.dv', 5 * dvFrame + dvFrame // 2)
zeroed('THEORA_2997.ogv', os.path.getsize('%s/THEORA_2997.ogv' % folder) // 2)
for name in ('VP8_50.webm', 'VP9_50.webm', 'AV1_30.mkv'):
    found = places(name)
    zeroed(name, found[len(found) // 2])
data = read('H264_50.mkv')
damaged('H264_50.mkv', data[:len(data) * 2 // 3])
data = read('VP8_CLUSTERS_50.webm')
picture = places('VP8_CLUSTERS_50.webm')[13]
cluster = max(at for at in clusters(data) if at < picture)
data[cluster:cluster + 4] = bytes(4)
damaged('VP8_CLUSTERS_50.webm', data)
data = read('JUNK.mkv')
starts = clusters(data)
if len(starts) < 3:
    raise SystemExit('JUNK.mkv: too few clusters')
middle = starts[len(starts) // 2]
open('%s/CLUSTER_JUNK.mkv' % folder, 'wb').write(data[:middle] + bytes(4096) + data[middle:])
PY
  rm "$tmp/JUNK.mkv"
  # The marker file last, once all the others are in place.
  mv "$tmp"/DV_PAL* "$tmp"/THEORA_2997* "$tmp"/VP8_* "$tmp"/VP9_50* "$tmp"/AV1_30* "$tmp"/H264_50* "$out/"
  mv "$tmp/CLUSTER_JUNK.mkv" "$out/"
  rmdir "$tmp"
fi

# Xvid AVIs with B-frames, as the tool's libxvid encoder writes them: 1 s of 192x108, moving, with the
# picture's number as a bar code across the top (which makes the encoder take two B-frames in a row
# here and there), two B-frames at most and a keyframe every 12. XVID_24.avi, XVID_2997.avi and
# XVID_50.avi. The encoder packs each B-frame into the chunk of the picture decoded before it, fills
# the place it leaves with a not-coded picture, leaves a chunk empty for each picture it holds back
# (at the start, and where it takes two B-frames), and never gives back what it holds at the end; the
# last chunks of XVID_24.avi and XVID_50.avi hold a packed B-frame that no later chunk brings out.
# Stream copies of XVID_50.avi from 0.3 s and 0.5 s in: XVID_50_CUT_03.avi begins with a keyframe and
# a B-frame packed behind it that refers to what was cut off; XVID_50_CUT_05.avi at the not-coded
# picture after a keyframe (the encoder marks it as one), with no keyframe before its tenth picture.
if [ ! -s "$out/XVID_50_CUT_05.avi" ] && [[ $(ffmpeg -hide_banner -encoders 2>/dev/null) == *" libxvid "* ]]; then
  barcode="format=yuv420p,geq=lum='if(lt(Y\\,32)\\,if(bitand(N\\,pow(2\\,floor(X/40)))\\,235\\,16)\\,lum(X\\,Y))':cb='cb(X\\,Y)':cr='cr(X\\,Y)'"
  for pair in 24:24 2997:30000/1001 50:50; do
    "${ff[@]}" -f lavfi -i "testsrc2=s=192x108:r=${pair#*:}:d=1,$barcode" -c:v libxvid -bf 2 -g 12 -q:v 6 \
      "$out/.XVID_${pair%%:*}.tmp.avi"
    mv "$out/.XVID_${pair%%:*}.tmp.avi" "$out/XVID_${pair%%:*}.avi"
  done
  for tenths in 3 5; do
    "${ff[@]}" -i "$out/XVID_50.avi" -ss "0.$tenths" -c copy "$out/.XVID_50_CUT_0$tenths.tmp.avi"
    mv "$out/.XVID_50_CUT_0$tenths.tmp.avi" "$out/XVID_50_CUT_0$tenths.avi"
  done
fi

# An AVI of MPEG-4 Part 2 as the tool's own encoder writes it where pictures were dropped: 3 s of
# 192x108 at 25 fps, pictures 1–2 and 40–42 left out with their times kept, a keyframe every 12 (each
# with a group header, whose time code the pictures after it count their seconds from). The muxer
# leaves the places of the dropped pictures empty. MPEG4_GAPS.avi.
if [ ! -s "$out/MPEG4_GAPS.avi" ]; then
  "${ff[@]}" -f lavfi -i "testsrc2=s=192x108:r=25:d=3" -vf "select='not(between(n\,1\,2)+between(n\,40\,42))'" \
    -fps_mode passthrough -c:v mpeg4 -g 12 -q:v 4 "$out/.MPEG4_GAPS.tmp.avi"
  mv "$out/.MPEG4_GAPS.tmp.avi" "$out/MPEG4_GAPS.avi"
fi

# AVIs of MPEG-4 Part 2 with B-frames and MP3 sound whose muxer left places empty that stand for no
# picture: 192x108, moving, the picture's number as a bar code across the top, a 0.1 s beep of 1 kHz
# at each whole second. The sound's start moves the pictures a place on, and the muxer writes a
# stream's first chunk at the first place whatever its time, so an empty place follows it.
# MPEG4_SOUND_50.avi, MPEG4_SOUND_5994.avi and MPEG4_SOUND_60.avi: the tool's own encoder, two
# B-frames, 2 s;
# MPEG4_SOUND_50_JOINED.avi, MPEG4_SOUND_50.avi with the same clip in negative joined after it by a
# stream copy (the pictures' own times start anew).
# With libxvid (B-frames, closed groups: no keyframe is packed with a B-frame):
# XVID_SOUND_25.avi, 4 s, packed, a keyframe every 24, and XVID_SOUND_25_CUT.avi, its stream copy from
# 1.3 s, which begins with the keyframe of picture 48 at the first place and 17 empty places after it;
# XVID_UNPACKED_2997.avi, 5 s at 29.97 fps with a keyframe every 12, unpacked by the tool's
# mpeg4_unpack_bframes, which clears the packed flag of the user data at every keyframe that holds no
# B-frame (here all of them) and leaves empty the places where the encoder held a picture back (the
# B-frame it held back last, before the last picture, it never gave back), and
# XVID_UNPACKED_2997_CUT.avi, its stream copy from 1.3 s (the keyframe of picture 48, 11 empty places),
# and XVID_UNPACKED_2997_NOINDEX.avi, XVID_UNPACKED_2997.avi without its index (idx1).
if [ ! -s "$out/MPEG4_SOUND_60.avi" ]; then
  tmp=$(mktemp -d "$out/.mpeg4sound-XXXXXX")
  barcode="format=yuv420p,geq=lum='if(lt(Y\\,32)\\,if(bitand(N\\,pow(2\\,floor(X/40)))\\,235\\,16)\\,lum(X\\,Y))':cb='cb(X\\,Y)':cr='cr(X\\,Y)'"
  beeps="aevalsrc='0.5*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.1)':s=48000"
  if [[ $(ffmpeg -hide_banner -encoders 2>/dev/null) == *" libxvid "* ]]; then
    xvid=(-c:v libxvid -bf 2 -flags +cgop -q:v 6 -c:a libmp3lame -ac 2 -shortest)
    "${ff[@]}" -f lavfi -i "testsrc2=s=192x108:r=25:d=4,$barcode" -f lavfi -i "$beeps:d=4" "${xvid[@]}" -g 24 \
      "$tmp/XVID_SOUND_25.avi"
    "${ff[@]}" -f lavfi -i "testsrc2=s=192x108:r=30000/1001:d=5,$barcode" -f lavfi -i "$beeps:d=5" "${xvid[@]}" \
      -g 12 "$tmp/packed_2997.avi"
    "${ff[@]}" -i "$tmp/packed_2997.avi" -map 0 -c copy -bsf:v mpeg4_unpack_bframes "$tmp/XVID_UNPACKED_2997.avi"
    for name in XVID_SOUND_25 XVID_UNPACKED_2997; do
      "${ff[@]}" -i "$tmp/$name.avi" -ss 1.3 -map 0 -c copy "$tmp/${name}_CUT.avi"
    done
    python3 - "$tmp/XVID_UNPACKED_2997.avi" "$tmp/XVID_UNPACKED_2997_NOINDEX.avi" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
kept, at = b'', 12
while at + 8 <= len(data):
    size = struct.unpack('<I', data[at + 4:at + 8])[0]
    whole = 8 + size + (size & 1)
    if data[at:at + 4] != b'idx1':
        kept += data[at:at + whole]
    at += whole
open(sys.argv[2], 'wb').write(b'RIFF' + struct.pack('<I', 4 + len(kept)) + b'AVI ' + kept)
PY
    rm "$tmp/packed_2997.avi"
  fi
  for clip in 50:50: 5994:60000/1001: 60:60: negative:50:,negate; do
    IFS=: read -r name rate more <<< "$clip"
    "${ff[@]}" -f lavfi -i "testsrc2=s=192x108:r=$rate:d=2,$barcode$more" -f lavfi -i "$beeps:d=2" \
      -c:v mpeg4 -bf 2 -g 24 -q:v 4 -c:a libmp3lame -ac 2 -shortest "$tmp/MPEG4_SOUND_$name.avi"
  done
  printf "file '%s'\n" "$tmp/MPEG4_SOUND_50.avi" "$tmp/MPEG4_SOUND_negative.avi" > "$tmp/joined.txt"
  "${ff[@]}" -f concat -safe 0 -i "$tmp/joined.txt" -c copy "$tmp/MPEG4_SOUND_50_JOINED.avi"
  # The marker file last, once all the others are in place.
  find "$tmp" -name 'XVID_*' -exec mv -t "$out/" {} +
  mv "$tmp/MPEG4_SOUND_50.avi" "$tmp/MPEG4_SOUND_5994.avi" "$tmp/MPEG4_SOUND_50_JOINED.avi" "$out/"
  mv "$tmp/MPEG4_SOUND_60.avi" "$out/"
  rm -r "$tmp"
fi

# XVID_OPEN_25.avi, as XVID_SOUND_25.avi with open groups of 12 (a keyframe is packed with the B-frame
# shown before it, a not-coded picture marked as a keyframe in the place after), and
# XVID_OPEN_25_CUT.avi, its stream copy from 1.55 s, which begins at such a not-coded picture: the
# tool shows its decoder's grey stand-in for what was cut off and nine pictures made of it before
# the keyframe of picture 48.
if [ ! -s "$out/XVID_OPEN_25_CUT.avi" ] && [[ $(ffmpeg -hide_banner -encoders 2>/dev/null) == *" libxvid "* ]]; then
  tmp=$(mktemp -d "$out/.xvidopen-XXXXXX")
  barcode="format=yuv420p,geq=lum='if(lt(Y\\,32)\\,if(bitand(N\\,pow(2\\,floor(X/40)))\\,235\\,16)\\,lum(X\\,Y))':cb='cb(X\\,Y)':cr='cr(X\\,Y)'"
  beeps="aevalsrc='0.5*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.1)':s=48000:d=4"
  "${ff[@]}" -f lavfi -i "testsrc2=s=192x108:r=25:d=4,$barcode" -f lavfi -i "$beeps" -c:v libxvid -bf 2 -g 12 \
    -q:v 6 -c:a libmp3lame -ac 2 -shortest "$tmp/XVID_OPEN_25.avi"
  "${ff[@]}" -i "$tmp/XVID_OPEN_25.avi" -ss 1.55 -map 0 -c copy "$tmp/XVID_OPEN_25_CUT.avi"
  mv "$tmp/XVID_OPEN_25.avi" "$out/"
  mv "$tmp/XVID_OPEN_25_CUT.avi" "$out/"
  rmdir "$tmp"
fi

# Stream copies with sound whose pictures start later than their container (160x90, 25 fps, moving, a
# 0.1 s beep of 1 kHz at each whole second, AAC): SOUND_B.mp4, 4 s of H.264 with two B-frames and a
# keyframe every 12, and SOUND_REFRESH.mp4, the same refreshed by stripes (no B-frames, keyint 25).
# SOUND_B_AFTER.{mp4,mkv,ts} are copies of SOUND_B from 1.3 s whose sound starts there and whose
# pictures at the next keyframe (1.44 s); SOUND_B_BEFORE.{mp4,mkv,ts} copies whose pictures start at
# the keyframe before (0.96 s), the MP4's edit list passing over the pictures before 1.3 s;
# SOUND_REFRESH_AFTER.{mov,mkv} copies of SOUND_REFRESH from 1.3 s, whose pictures start at the
# recovery point after it (2.32 s).
if [ ! -s "$out/SOUND_REFRESH_AFTER.mkv" ]; then
  tmp=$(mktemp -d "$out/.cutsound-XXXXXX")
  beeps="aevalsrc='0.5*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.1)':s=48000:d=4"
  "${ff[@]}" -f lavfi -i "testsrc2=s=160x90:r=25:d=4" -f lavfi -i "$beeps" -c:v libx264 -bf 2 -g 12 \
    -keyint_min 12 -sc_threshold 0 -c:a aac -shortest "$tmp/SOUND_B.mp4"
  "${ff[@]}" -f lavfi -i "testsrc2=s=160x90:r=25:d=4" -f lavfi -i "$beeps" -c:v libx264 \
    -x264-params intra-refresh=1:keyint=25:bframes=0 -c:a aac -shortest "$tmp/SOUND_REFRESH.mp4"
  for container in mp4 mkv ts; do
    "${ff[@]}" -i "$tmp/SOUND_B.mp4" -ss 1.3 -map 0 -c copy "$tmp/SOUND_B_AFTER.$container"
    "${ff[@]}" -ss 1.3 -i "$tmp/SOUND_B.mp4" -map 0 -c copy "$tmp/SOUND_B_BEFORE.$container"
  done
  for container in mov mkv; do
    "${ff[@]}" -i "$tmp/SOUND_REFRESH.mp4" -ss 1.3 -map 0 -c copy "$tmp/SOUND_REFRESH_AFTER.$container"
  done
  # The marker file last, once all the others are in place.
  find "$tmp" -name 'SOUND_*' ! -name 'SOUND_REFRESH_AFTER.mkv' -exec mv -t "$out/" {} +
  mv "$tmp/SOUND_REFRESH_AFTER.mkv" "$out/"
  rm -r "$tmp"
fi

# Recordings of a stream refreshed by stripes of intra-coded blocks instead of keyframes (H.264 with
# intra-refresh=1, keyint=25 and no B-frames, 160x90, moving, 3 s, a 1 kHz tone), cut with a stream
# copy 0.7 s in: the cut starts at a picture that carries a recovery point, and the decoder is whole
# again only some pictures later. INTRA_REFRESH_2997.mkv (without sound), INTRA_REFRESH_2997.mov (with),
# INTRA_REFRESH_50.mkv (with), INTRA_REFRESH_50.mov (without).
if [ ! -s "$out/INTRA_REFRESH_50.mov" ]; then
  tmp=$(mktemp -d "$out/.refresh-XXXXXX")
  for pair in 2997:30000/1001 50:50; do
    rate=${pair%%:*}
    "${ff[@]}" -f lavfi -i "testsrc2=s=160x90:r=${pair#*:}:d=3" -f lavfi -i "sine=f=1000:r=48000:d=3" \
      -c:v libx264 -x264-params intra-refresh=1:keyint=25:bframes=0 -c:a aac -shortest "$tmp/long_$rate.mp4"
  done
  "${ff[@]}" -i "$tmp/long_2997.mp4" -ss 0.70 -map 0:v -c copy "$tmp/INTRA_REFRESH_2997.mkv"
  "${ff[@]}" -i "$tmp/long_2997.mp4" -ss 0.70 -map 0 -c copy "$tmp/INTRA_REFRESH_2997.mov"
  "${ff[@]}" -i "$tmp/long_50.mp4" -ss 0.70 -map 0 -c copy "$tmp/INTRA_REFRESH_50.mkv"
  "${ff[@]}" -i "$tmp/long_50.mp4" -ss 0.70 -map 0:v -c copy "$tmp/INTRA_REFRESH_50.mov"
  mv "$tmp"/INTRA_REFRESH_* "$out/"
  rm -rf "$tmp"
fi
