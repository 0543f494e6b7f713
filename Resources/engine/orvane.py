#!/usr/bin/env python3
"""Starts the native conversion engine that sits beside the engine folder, passing every argument on."""
import os
import sys

here = os.path.dirname(os.path.realpath(__file__))
engine = os.path.join(os.path.dirname(here), "orvane-bridge", "orvane-bridge")
try:
    os.execv(engine, [engine] + sys.argv[1:])
except OSError as error:
    sys.stderr.write("orvane.py: could not start %s: %s\n" % (engine, error))
    sys.exit(2)
