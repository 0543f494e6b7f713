#!/usr/bin/env python3
# Answers "probe" for the Engine check tests. The engine folder's name picks the answer: "found" gives a
# usable ffmpeg after a short pause, "missing" a missing one, "long" the full set of standards and a long
# interpreter text. Started as: fake_probe_engine.py --engine <folder>.
import json
import os
import sys
import time

mode = os.path.basename(sys.argv[2].rstrip("/")) if len(sys.argv) > 2 else "found"
for line in sys.stdin:
    request = json.loads(line)
    if mode == "found":
        time.sleep(0.2)
    result = {
        "engineVersion": "1.11.0",
        "engineFile": "/opt/orvane/engine/orvane.py",
        "python": "Python 3.11.2",
        "pythonExecutable": "/usr/bin/python3",
        "videoStandards": ["1080i50", "720p50"] if mode == "found" else [],
        "conversionFunctions": ["to_kahuna_sws", "to_kframe_eif", "to_sony_tga"] if mode == "found" else [],
        "swsHeaderBytes": 512,
        "ffmpegOk": mode == "found",
        "ffmpeg": "ffmpeg version 5.1" if mode == "found" else "",
    }
    if mode == "long":
        result["videoStandards"] = ["1080i50", "1080i59.94", "1080p25", "1080p50", "1080p59.94", "720p50",
                                    "720p59.94"]
        result["python"] = "orvane-bridge 1.11.0 (native, FFmpeg 5.1.9-0+deb12u1 libraries, Debian GNU/Linux 12)"
    print(json.dumps({"id": request["id"], "ok": True, "result": result}), flush=True)
