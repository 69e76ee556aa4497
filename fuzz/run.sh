#!/usr/bin/env bash
# Runs the fuzz targets of a libFuzzer build, several at once.
#
#   fuzz/run.sh run BUILD SECONDS [JOBS] [TARGET...]
#       Each target for SECONDS seconds, JOBS targets at a time (default:
#       half the cores). New inputs collect in BUILD/fuzz-corpus/TARGET (the
#       saved corpus in fuzz/corpus/TARGET is only read); crashes land in
#       BUILD/fuzz-artifacts/TARGET, logs in BUILD/fuzz-logs. Exits 1 when a
#       target found something.
#   fuzz/run.sh merge BUILD [TARGET...]
#       Minimises fuzz/corpus/TARGET together with what the runs found
#       (libFuzzer -merge=1) and writes the result back to fuzz/corpus.
#
# A crash found is kept by copying its file into fuzz/regressions/TARGET once
# the fault is fixed; the test build replays both directories.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

all_targets() {
  sed -n 's/^set(PELK_FUZZ_TARGETS \(.*\))$/\1/p' "$here/targets.cmake"
}

# Longest input per target: the layouts with fixed-size blocks need more.
max_len() {
  case "$1" in
    dbm) echo 12000 ;;
    folder|readmail) echo 16384 ;;
    *) echo 8192 ;;
  esac
}

run_one() {
  local build="$1" seconds="$2" t="$3"
  local bin="$build/fuzz/${t}_fuzz"
  local work="$build/fuzz-corpus/$t" art="$build/fuzz-artifacts/$t" log="$build/fuzz-logs/$t.log"
  mkdir -p "$work" "$art" "$build/fuzz-logs" "$here/corpus/$t" "$here/regressions/$t"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$bin" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=25 \
      -rss_limit_mb=2048 -close_fd_mask=2 -print_final_stats=1 \
      -artifact_prefix="$art/" "$work" "$here/corpus/$t" "$here/regressions/$t" >"$log" 2>&1
  local rc=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  local found
  found=$(find "$art" -type f | wc -l)
  printf '%-10s exit %-3s executions %-12s findings %s\n' "$t" "$rc" "${runs:-?}" "$found"
  [ "$rc" -eq 0 ] && [ "$found" -eq 0 ]
}

cmd="${1:-}"
shift || true
case "$cmd" in
  run)
    build="$1" seconds="$2"
    jobs="${3:-$(( ($(nproc) + 1) / 2 ))}"
    shift 3 2>/dev/null || shift $#
    targets="${*:-$(all_targets)}"
    export -f run_one max_len
    export here
    mkdir -p "$build/fuzz-logs"
    summary="$build/fuzz-logs/summary-$$.txt"
    printf '%s\n' $targets |
      xargs -P "$jobs" -I{} bash -c 'run_one "$0" "$1" "$2"' "$build" "$seconds" {} |
      sort >"$summary"
    status=$?
    cat "$summary"
    if grep -qv ' exit 0 .* findings 0$' "$summary"; then
      echo "fuzzing found problems: see $build/fuzz-artifacts and $build/fuzz-logs" >&2
      exit 1
    fi
    exit "$status"
    ;;
  merge)
    build="$1"
    shift
    targets="${*:-$(all_targets)}"
    for t in $targets; do
      out="$build/fuzz-merged/$t"
      rm -rf "$out"
      mkdir -p "$out" "$build/fuzz-corpus/$t"
      "$build/fuzz/${t}_fuzz" -merge=1 -max_len="$(max_len "$t")" -close_fd_mask=2 \
        "$out" "$here/corpus/$t" "$build/fuzz-corpus/$t" >"$build/fuzz-logs/$t.merge.log" 2>&1 ||
        { echo "merge of $t failed: $build/fuzz-logs/$t.merge.log" >&2; exit 1; }
      rm -rf "$here/corpus/$t"
      mkdir -p "$here/corpus/$t"
      cp "$out"/* "$here/corpus/$t"/ 2>/dev/null || true
      echo "$t: $(ls "$here/corpus/$t" | wc -l) inputs, $(du -sk "$here/corpus/$t" | cut -f1) KB"
    done
    ;;
  *)
    echo "usage: fuzz/run.sh run BUILD SECONDS [JOBS] [TARGET...] | merge BUILD [TARGET...]" >&2
    exit 2
    ;;
esac
