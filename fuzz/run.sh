#!/usr/bin/env bash
# Runs every libFuzzer harness of a fuzz build: first the inputs of fuzz/regressions/ once
# each, then fuzzing for a while from the seeds (and what earlier runs of this build found).
# Fails when any harness crashes, draws a sanitizer report or finds a mismatch; the input
# is then in <build>/fuzz/artifacts/ and the harness's output in <build>/fuzz/logs/.
#
#   fuzz/run.sh [build dir] [seconds per harness] [harnesses at once]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build-sanitize}" && pwd)
seconds=${2:-60}
parallel=${3:-1}
work=$build/fuzz

harnesses=(registration_import status_code udp_answer cp1251 archive_file day_samples)

# Extra seed folders beyond fuzz/seeds/<harness>.
extra_seeds() {
    case $1 in
    registration_import) echo "$root/tests/data/import" ;;
    esac
}
dictionary() {
    case $1 in
    registration_import | status_code) echo "-dict=$root/fuzz/json.dict" ;;
    esac
}

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1

run_one() {
    local name=$1
    local binary=$work/fuzz_$name
    local log=$work/logs/$name.log
    local corpus=$work/corpus/$name
    mkdir -p "$corpus" "$work/artifacts"
    : >"$log"
    local regressions=("$root/fuzz/regressions/$name"/*)
    if [ -e "${regressions[0]}" ]; then
        if ! "$binary" "${regressions[@]}" >>"$log" 2>&1; then
            echo "FAIL $name: a regression input fails again (see $log)"
            tail -n 40 "$log"
            return 1
        fi
    fi
    # shellcheck disable=SC2046
    if ! "$binary" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/$name-" $(dictionary "$name") \
        "$corpus" "$root/fuzz/seeds/$name" $(extra_seeds "$name") >>"$log" 2>&1; then
        echo "FAIL $name (see $log; the input is in $work/artifacts/)"
        tail -n 60 "$log"
        return 1
    fi
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    echo "ok   $name: ${runs:-?} inputs in ${seconds} s, corpus $(find "$corpus" -type f | wc -l) files"
}

mkdir -p "$work/logs"
failed=0
running=()
for name in "${harnesses[@]}"; do
    if [ ! -x "$work/fuzz_$name" ]; then
        echo "FAIL $name: $work/fuzz_$name is not built"
        failed=1
        continue
    fi
    run_one "$name" &
    running+=($!)
    if [ ${#running[@]} -ge "$parallel" ]; then
        wait "${running[0]}" || failed=1
        running=("${running[@]:1}")
    fi
done
for pid in "${running[@]}"; do
    wait "$pid" || failed=1
done
exit $failed
