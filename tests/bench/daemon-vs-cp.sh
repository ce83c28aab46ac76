#!/usr/bin/env bash
# Times `tesselo --device get --all` of 200 pictures served by lumenod, with the fast test
# clock (so the protocol's mandated waits cost nothing), against `cp` of the same bytes, in
# one run, and prints the ratio. The best of a few rounds of each counts: these machines are
# shared and noisy. Usage: tests/bench/daemon-vs-cp.sh [BUILD_DIR] (default build/dev).
set -euo pipefail
build=${1:-build/dev}
tesselo="$build/tools/tesselo/tesselo"
lumenod="$build/driver/lumenod"
rounds=${ROUNDS:-5}
files=200

work=$(mktemp -d)
daemon=""
cleanup() {
    if [ -n "$daemon" ]; then kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# 200 pictures: copies of the embedded camera's first sample.
mkdir "$work/sample" "$work/store"
TESSELO_FAST_CLOCK=1 "$tesselo" -q get -o "$work/sample" 1 >/dev/null
picture=$(ls "$work/sample"/*.JPG | head -n 1)
for i in $(seq -w 1 $files); do cp "$picture" "$work/store/P0000$i.JPG"; done

socket="$work/lumenod.sock"
"$lumenod" --socket "$socket" --store "$work/store" 2>"$work/lumenod.log" &
daemon=$!
for _ in $(seq 1 2000); do [ -S "$socket" ] && break; sleep 0.01; done

now() { date +%s%N; }
# Runs a command and keeps in the variable named first the fastest run so far. Each run starts
# with nothing of another's left to write: tesselo syncs what it writes, and would otherwise
# also wait for the disk to take the copies cp left unwritten.
keep_fastest() {
    local -n fastest=$1
    shift
    sync
    local start
    start=$(now)
    "$@" >/dev/null
    local took=$(( $(now) - start ))
    if [ -z "$fastest" ] || [ "$took" -lt "$fastest" ]; then fastest=$took; fi
}
# For reference, not the goal: the copies put on disk, as tesselo's files are before it reports
# them, by a sync of the file system they went to (though not in tesselo's order, no name
# before its bytes).
copy_and_sync() {
    cp "$1"/* "$2/"
    sync -f "$2"
}
export LUMENO_DEVICE="$socket" TESSELO_FAST_CLOCK=1
best_get=""
best_cp=""
best_durable=""
# Each round writes into folders of its own, removed only at the end: files created just
# after hundreds were deleted cost the file system far more (ext4 steps around inodes it freed
# a moment ago), which would be counted against whichever command runs first.
for round in $(seq 1 "$rounds"); do
    got_dir="$work/got.$round"
    copied_dir="$work/copied.$round"
    durable_dir="$work/durable.$round"
    mkdir "$got_dir" "$copied_dir" "$durable_dir"
    keep_fastest best_get "$tesselo" --device -q get --all -o "$got_dir"
    keep_fastest best_cp cp "$got_dir"/* "$copied_dir/"
    keep_fastest best_durable copy_and_sync "$got_dir" "$durable_dir"
done

got=$(ls "$got_dir" | wc -l)
bytes=$(cat "$got_dir"/* | wc -c)
echo "files: $got, bytes: $bytes, best of $rounds rounds"
echo "tesselo get --all via lumenod: $(( best_get / 1000 )) us"
echo "cp of the same bytes:          $(( best_cp / 1000 )) us"
awk -v a="$best_get" -v b="$best_cp" 'BEGIN { printf "ratio: %.2fx cp (goal <= 2x)\n", a / b }'
awk -v a="$best_get" -v b="$best_durable" 'BEGIN {
    printf "for reference, cp then sync -f of its file system: %d us (tesselo %.2fx)\n", b / 1000, a / b
}'

# The host and the daemon on one processor, as the scheduler may place them: a side that looked
# for the other's frame without sleeping there would hold the processor the other needs.
cpu=$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')
taskset -pc "$cpu" "$daemon" >/dev/null
best_one=""
for round in $(seq 1 "$rounds"); do
    one_dir="$work/one.$round"
    mkdir "$one_dir"
    keep_fastest best_one taskset -c "$cpu" "$tesselo" --device -q get --all -o "$one_dir"
done
echo "the same, host and daemon on one processor: $(( best_one / 1000 )) us"
