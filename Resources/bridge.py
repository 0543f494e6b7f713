#!/usr/bin/env python3
"""Starts the native conversion engine that sits beside this script, passing every argument on."""
import os
import sys

here = os.path.dirname(os.path.realpath(__file__))
engine = os.path.join(here, "orvane-bridge", "orvane-bridge")
try:
    os.execv(engine, [engine] + sys.argv[1:])
except OSError as error:
    sys.stderr.write("bridge.py: could not start %s: %s\n" % (engine, error))
    sys.exit(2)
