#!/usr/bin/env python3
# A scripted engine for the batch window's destination tests. The engine folder's name picks how
# "estimate" answers: "est-<bytes>" gives that many bytes per row, "slow-<bytes>" the same after a pause,
# "fail" an error. "scan" lists each path as a clip; "convert" writes "<name>.out" for each row into the
# job's destination and reports it; "validate" finds nothing wrong; "probe" offers two standards. Each
# command name is appended, one per line, to the file named by ORVANE_FAKE_LOG when set.
# With ORVANE_FAKE_STEPS naming a folder, "convert" names each output "<number>.out" after its row's
# number, lands the first at once and each later one, the i-th row's, only once a file "<i>" stands in
# that folder (or after a minute), and "validate" says "exists" for each value whose "<value>.out" stands in the destination.
# With ORVANE_FAKE_HOLD naming a file, "validate" answers only once that file is gone (or after a minute).
# Started as: fake_batch_engine.py --engine <folder>.
import json
import os
import sys
import time

mode = os.path.basename(sys.argv[2].rstrip("/")) if len(sys.argv) > 2 else "est-0"
log = os.environ.get("ORVANE_FAKE_LOG")
steps = os.environ.get("ORVANE_FAKE_STEPS")
hold = os.environ.get("ORVANE_FAKE_HOLD")


def reply(request, result=None, error=None):
    line = {"id": request["id"], "ok": error is None}
    if error is None:
        line["result"] = result
    else:
        line["error"] = error
    print(json.dumps(line), flush=True)


for line in sys.stdin:
    request = json.loads(line)
    cmd = request.get("cmd")
    args = request.get("args", {})
    if log:
        with open(log, "a") as out:
            out.write(cmd + "\n")
    if cmd == "scan":
        items = [{"id": path, "kind": "clip", "name": os.path.basename(path), "path": path, "detail": "",
                  "frames": 25, "fps": 25.0, "fileCount": 1, "duration": "00:00:01:00", "hasAudio": False}
                 for path in args.get("paths", [])]
        reply(request, {"items": items, "inputType": "mixed", "hasAudio": False, "hasTgaSeq": False})
    elif cmd == "estimate":
        if mode == "fail":
            reply(request, error="cannot estimate")
            continue
        kind, _, amount = mode.partition("-")
        if kind == "slow":
            time.sleep(0.3)
        reply(request, {"bytes": int(amount), "frames": args.get("frames", 0)})
    elif cmd == "validate":
        waited = 0
        while hold and os.path.exists(hold) and waited < 60:
            time.sleep(0.005)
            waited += 0.005
        values = [entry.get("value", "") for entry in args.get("entries", [])]
        dest = args.get("dest", "")
        codes = ["exists" if steps and value and os.path.exists(os.path.join(dest, value + ".out")) else ""
                 for value in values]
        reply(request, {"codes": codes, "problems": [], "names": values})
    elif cmd == "probe":
        reply(request, {"engineVersion": "1.11.0", "engineFile": "orvane.py", "python": "fake",
                        "pythonExecutable": "/usr/bin/python3", "videoStandards": ["1080i50", "720p50"],
                        "conversionFunctions": [], "swsHeaderBytes": 512, "ffmpegOk": True, "ffmpeg": ""})
    elif cmd == "convert":
        dest = args.get("dest", "")
        items = args.get("items", [])
        for row, item in enumerate(items, start=1):
            if steps and row > 1:
                waited = 0
                while not os.path.exists(os.path.join(steps, str(row))) and waited < 60:
                    time.sleep(0.005)
                    waited += 0.005
            name = item.get("number") if steps and item.get("number") else item["name"]
            path = os.path.join(dest, name + ".out")
            os.makedirs(dest, exist_ok=True)
            with open(path, "w") as out:
                out.write("x")
            print(json.dumps({"event": "item", "id": item["id"], "status": "done", "path": path,
                              "detail": "", "isFolder": False}), flush=True)
        reply(request, {"converted": len(items), "failed": 0})
    else:
        reply(request, {})
