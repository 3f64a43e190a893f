#!/usr/bin/env python3
"""Names the failed tests of the last ctest run whose only fault was LeakSanitizer's own.

    lsan_tracer_only.py BUILD_DIR

Under load, LeakSanitizer's exit-time tracer now and then dies while it suspends the
GL driver's threads ("Tracer caught signal 11", "LeakSanitizer has encountered a fatal
error") after every test has passed. Prints one ctest regex of those tests and exits 0
when every failed test is such a case; exits 1 when any failure is a real one.
"""
import re
import sys

build = sys.argv[1]
temporary = build + "/Testing/Temporary/"
try:
    failed = [line.strip().split(":", 1)[1] for line in open(temporary + "LastTestsFailed.log") if ":" in line]
except OSError:
    sys.exit(1)
log = open(temporary + "LastTest.log", errors="replace").read()

def output_of(name):
    match = re.search(r"^\d+/\d+ Test: " + re.escape(name) + r"\n(.*?)^Test (?:Passed|Failed)", log, re.S | re.M)
    return match.group(1) if match else None

for name in failed:
    output = output_of(name)
    if (output is None or "LeakSanitizer has encountered a fatal error" not in output
            or "[  PASSED  ]" not in output or "ERROR: AddressSanitizer" in output
            or "runtime error:" in output or "detected memory leaks" in output):
        sys.exit(1)
if not failed:
    sys.exit(1)
print("^(" + "|".join(re.escape(name) for name in failed) + ")$")
