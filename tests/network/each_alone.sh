#!/usr/bin/env bash
# Runs test programs' live runs one after another, each in a process of its own: a run's chip,
# kernel and heaps are set up once per process. Every pair runs even after a failure; the exit
# status says whether all passed.
#   each_alone.sh PROGRAM GTEST_FILTER [PROGRAM GTEST_FILTER]...
set -u
rc=0
while [ $# -ge 2 ]; do
  "$1" --gtest_filter="$2" || rc=1
  shift 2
done
[ $# = 0 ] || { echo "each_alone.sh: a program without its filter: $1" >&2; exit 2; }
exit $rc
