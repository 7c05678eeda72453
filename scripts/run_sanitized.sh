#!/usr/bin/env bash
# Runs a command (a Python interpreter and its arguments) with the AddressSanitizer and UndefinedBehaviorSanitizer
# runtimes preloaded, so that an extension module built with VELMO_SANITIZE can load into an uninstrumented CPython.
set -euo pipefail
python=$1; shift
# A pyenv shim or wrapper script would take the preload itself; run the interpreter binary directly.
python=$("$python" -c 'import sys; print(sys.executable)')
cxx=${CXX:-g++}
asan=$("$cxx" -print-file-name=libasan.so)
ubsan=$("$cxx" -print-file-name=libubsan.so)
for lib in "$asan" "$ubsan"; do
  [ -e "$lib" ] || { echo "run_sanitized.sh: no sanitizer runtime $lib from $cxx" >&2; exit 2; }
done
# The interpreter keeps objects alive until exit by design, so leak checking would only report CPython; every
# Python allocation goes through malloc so that the sanitizer sees a freed object used again. A process whose
# resident memory passes 6 GiB is stopped (children too, where address-space caps cannot work).
export LD_PRELOAD="$asan $ubsan${LD_PRELOAD:+ $LD_PRELOAD}"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_init_order=1:check_initialization_order=1:hard_rss_limit_mb=6144${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export PYTHONMALLOC=malloc
exec "$python" "$@"
