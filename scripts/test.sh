#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest:
#   1. the normal build (build/), warnings as errors: every test, the format check, the
#      end-to-end and package tests included;
#   2. the suite again with AddressSanitizer and UndefinedBehaviorSanitizer, in a clang build
#      that also holds the fuzz targets (build-asan/): they replay their corpus and fuzz each
#      a short while (fuzz/run.sh fuzzes longer, see the README);
#   3. the tests of the read-ahead and the show with ThreadSanitizer (build-tsan/), built with
#      every file of the program compiled on its own.
# The builds of 2 and 3, side by side and each followed by its tests, run beside the build and
# tests of 1.
# `scripts/test.sh quick` runs only the first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/install-deps.sh"

# Each stage line also says what the stage before it took: wall clock, and CPU time (user and
# system) of everything it ran, the figure that other work on the machine disturbs least.
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
cpu_seconds() {
    times >"$times_file" # run here, not in a subshell, so that it counts this script's children
    cpu=$(awk 'NR == 2 { split($1, u, "m"); split($2, s, "m")
                         printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$times_file")
}
stage_start=$SECONDS stage_cpu=0 first=true
stage() {
    cpu_seconds
    local took=""
    $first || took="; the stage before: $((SECONDS - stage_start)) s, $((cpu - stage_cpu)) s CPU"
    [ "$*" = done ] && took="$took; in all: $SECONDS s, $cpu s CPU"
    echo "==== $* ($(date +%T)$took)"
    first=false stage_start=$SECONDS stage_cpu=$cpu
}

# Only what runs threads: the picture cache, its read-ahead and the show that drives them.
tsan_tests=(tst_readahead tst_slideshow tst_badpictures)
# The other two builds, both with clang, which compiles them faster than gcc, side by side,
# each followed by its tests:
#  - AddressSanitizer and UndefinedBehaviorSanitizer with libFuzzer's coverage (build-asan/):
#    the suite's tests and the fuzz targets from one build, the libraries optimised. The fuzz
#    targets replay their corpus and fuzz a few seconds each (fuzz/run.sh fuzzes longer);
#  - ThreadSanitizer (build-tsan/), which also compiles every file of the program on its own,
#    without the batches of the unity build, so a missing include fails here.
# The builds run at low priority, from the start, beside the normal build and its tests:
# those tests mostly wait for windows, timers and child processes and get the processor
# whenever they need it, so the builds take the time the normal build and its tests leave idle.
# The AddressSanitizer build, with the longer tests after it, comes a little before the other
# (nice 16 against 19), so that the two end about together. The sanitizers' tests run a step
# above the builds and below the normal tests, one more at a time than there are cores: they
# too mostly wait.
# Each exits 2 when its build failed, 1 when its tests failed.
asan_build_and_tests() {
    CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-asan" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
        -DPIXELION_FUZZ=ON -DPIXELION_FUZZ_SECONDS=3 >/dev/null &&
        nice -n 16 cmake --build "$root/build-asan" -j"$jobs" || return 2
    (cd "$root/build-asan" &&
        nice -n 10 ctest --output-on-failure -j$((jobs + 1)) -LE 'e2e|package|format|large') \
        >"$asan_log" 2>&1 || return 1
}
tsan_build_and_tests() {
    CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-tsan" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
        -DPIXELION_TSAN=ON -DCMAKE_UNITY_BUILD=OFF >/dev/null &&
        nice -n 19 cmake --build "$root/build-tsan" -j"$jobs" --target "${tsan_tests[@]}" ||
        return 2
    (cd "$root/build-tsan" &&
        TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tests/tsan.supp" \
            nice -n 10 ctest --output-on-failure -j$((jobs + 1)) \
            -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\$") >"$tsan_log" 2>&1 || return 1
}
# Both; exits with the worse of their two statuses.
sanitizers() {
    asan_build_and_tests &
    local asan_pid=$! asan=0 tsan=0
    tsan_build_and_tests || tsan=$?
    wait "$asan_pid" || asan=$?
    return $((asan > tsan ? asan : tsan))
}
quick=false
[ "${1:-}" = quick ] && quick=true
if [ "$quick" = false ]; then
    mkdir -p "$root/build"
    builds_log="$root/build/other-builds.log"
    asan_log="$root/build/asan-tests.log"
    tsan_log="$root/build/tsan-tests.log"
    rm -f "$asan_log" "$tsan_log"
    # A process group of its own, to be stopped as one, but not a session of its own: with
    # the kernel's autogroups a session gets an equal share of the processor whatever its
    # processes' nice values, and the builds then halved the normal build's speed.
    set -m
    bash -c "$(declare -f asan_build_and_tests tsan_build_and_tests sanitizers)
             $(declare -p root jobs tsan_tests asan_log tsan_log); sanitizers" \
        >"$builds_log" 2>&1 &
    sanitizers_pid=$!
    set +m
    trap 'rm -f "$times_file"; kill -- "-$sanitizers_pid" 2>/dev/null || true' EXIT
fi

# Debug information only where a report shows it: the sanitizers' stack traces need file and
# line (-g1), nothing in the normal build reads it. -g does not change the code generated.
stage "normal build"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DPIXELION_WERROR=ON >/dev/null
cmake --build "$root/build" -j"$jobs"
if [ "$quick" = true ]; then
    stage "tests"
    (cd "$root/build" && ctest --output-on-failure -j"$jobs")
    stage "done"
    exit 0
fi

stage "tests, the other builds and their tests beside them"
(cd "$root/build" && ctest --output-on-failure -j"$jobs")

stage "the rest of the other builds and their tests"
sanitizers_status=0
wait "$sanitizers_pid" || sanitizers_status=$?
if [ "$sanitizers_status" -eq 2 ]; then
    tail -40 "$builds_log"
    echo "a sanitizer build failed (log: $builds_log)"
    exit 1
fi
echo "== AddressSanitizer and UndefinedBehaviorSanitizer, and fuzzing"
cat "$asan_log"
echo "== ThreadSanitizer"
cat "$tsan_log"
[ "$sanitizers_status" -eq 0 ] || { echo "a sanitizer's tests failed"; exit 1; }
stage "done"
