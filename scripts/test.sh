#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
#   scripts/test.sh          the whole suite
#   scripts/test.sh --tsan   the runtime tests under ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."

mode=asan
ctest_args=()
for arg in "$@"; do
  case "$arg" in
    --tsan) mode=tsan ;;
    *) ctest_args+=("$arg") ;;
  esac
done

scripts/install-deps.sh

jobs=${VELLORA_JOBS:-$(nproc)}
if [ "$mode" = tsan ]; then
  build=build/tsan
  sanitize="thread"
  # The runtime's own threads, the storage threads around Qt Network, what
  # the pool and the render thread share, and the geometry the pool builds.
  selection=(-L '^(util|actor|platform|storage|sprite|style-model|tile|geometry|renderer)$')
else
  build=build/test
  sanitize="address;undefined"
  selection=()
fi

# Line tables are all the sanitizers' reports need; full debug info makes the
# build tree several times larger.
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DVELLORA_SANITIZE="$sanitize" -DVELLORA_WERROR=ON \
  -DVELLORA_BUILD_TESTS=ON -DVELLORA_BUILD_BENCH=ON
cmake --build "$build" -j "$jobs"

# The fuzz targets build with clang in their own directory, and only what they
# link; they are run by hand:
#   build/fuzz/fuzz/fuzz-expression -dict=fuzz/expression.dict CORPUS fuzz/corpus_expression
# A failed fuzz build fails the check, but only after the tests have run.
status=0
if [ "$mode" = asan ]; then
  if ! { CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja \
           -DCMAKE_BUILD_TYPE=RelWithDebInfo \
           -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
           -DVELLORA_SANITIZE="address" -DVELLORA_WERROR=ON \
           -DVELLORA_BUILD_TESTS=OFF -DVELLORA_BUILD_BENCH=OFF -DVELLORA_BUILD_FUZZ=ON &&
         cmake --build build/fuzz -j "$jobs" --target fuzz-all; }; then
    echo "test.sh: the fuzz build failed" >&2
    status=1
  fi
fi

root=$PWD
supp=$root/test/support
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:suppressions=$supp/asan.supp"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$supp/tsan.supp"
# Tests talk to loopback servers only.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
export no_proxy='*'
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
cd "$build"
ctest --output-on-failure -j "$jobs" -LE display "${selection[@]}" "${ctest_args[@]}" || status=1
if [ "$mode" = asan ] && ctest -N -L display | grep -q 'Total Tests: [1-9]'; then
  display() {
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
      ctest --output-on-failure "$@" "${ctest_args[@]}"
  }
  if ! display -L display; then
    # LeakSanitizer's exit-time tracer now and then dies among the GL driver's threads after
    # the tests have passed; only such tests run once more, any other failure stands.
    if again=$(python3 "$root/scripts/lsan_tracer_only.py" .); then
      echo "test.sh: LeakSanitizer itself failed after these passed; running them once more: $again" >&2
      display -R "$again" || status=1
    else
      status=1
    fi
  fi
fi
exit $status
