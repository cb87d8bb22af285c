#!/usr/bin/env bash
# Runs a test program again and again on two CPUs that two busy loops keep busy: the check for a
# test that forks, waits with a deadline or counts threads, which must pass there every time.
#
#   bash scripts/under_load.sh [-c CPUS] [-n RUNS] PROGRAM [ARGUMENT...]
#
# CPUS defaults to 0,1 and RUNS to 20. Each run's output goes to under_load/run<N>.log in the
# current directory. Prints one line per run and the count of passed and failed runs; exits 1
# when a run failed. Run it from the shell that runs nothing else on those CPUs: the kernel
# shares CPU time between login sessions first, and a forked child placed on a CPU where its
# session has little weight beside another session's busy loop may wait minutes to run at all.
# For a sanitizer build, export the options of that build's CI stage first (.ci/run).
set -euo pipefail

cpus=0,1
runs=20
while getopts "c:n:" option; do
  case $option in
    c) cpus=$OPTARG ;;
    n) runs=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [[ $# -lt 1 ]]; then
  echo "usage: $0 [-c CPUS] [-n RUNS] PROGRAM [ARGUMENT...]" >&2
  exit 2
fi

loops=()
stop_loops() { [[ ${#loops[@]} -eq 0 ]] || kill "${loops[@]}" 2>/dev/null || true; }
trap stop_loops EXIT
for _ in 1 2; do
  taskset -c "$cpus" bash -c 'while :; do :; done' &
  loops+=($!)
done

mkdir -p under_load
passed=0
failed=0
for ((i = 1; i <= runs; ++i)); do
  start=$SECONDS
  if taskset -c "$cpus" "$@" >"under_load/run$i.log" 2>&1; then
    passed=$((passed + 1))
    result=passed
  else
    failed=$((failed + 1))
    result="FAILED (under_load/run$i.log)"
  fi
  echo "run $i: $result in $((SECONDS - start)) s"
done
echo "$passed passed, $failed failed"
[[ $failed == 0 ]]
