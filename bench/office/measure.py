# Runs a command with its output discarded and prints "<wall seconds> <peak RSS in KiB>".
# A command that fails fails the measurement.
import resource
import subprocess
import sys
import time

start = time.monotonic()
done = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL)
elapsed = time.monotonic() - start
if done.returncode != 0:
    sys.exit("measure: %s exited with %d" % (sys.argv[1], done.returncode))
print("%.3f %d" % (elapsed, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
