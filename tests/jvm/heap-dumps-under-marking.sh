#!/usr/bin/env bash
# usage: tests/jvm/heap-dumps-under-marking.sh [runs [at-once]]
# The full form of HeapDumpDuringFirstMarking, too big for CI: snapshots.Fill keeps 30 million one-element arrays under
# -Xmx3g and G1 while periodicmem=1 dumps the heap, so that G1's first concurrent marking runs during a dump. Runs it as
# often as asked (6, 2 at once), prints the exit status of each run and how many crashed, and keeps the crash reports.
# The JDK is $MIREVANTOR_TEST_JDK, or else Java 17; the agent and the programs are those of build/64.
source "$(dirname "$0")/../../scripts/lib/common.sh"

runs=${1:-6}
at_once=${2:-2}
jdk=${MIREVANTOR_TEST_JDK:-$(find_java_17 64 java)}
build=$(build_directory 64)
work=$(mktemp -d)

run_one() {
  local directory=$work/run-$1
  mkdir -p "$directory"
  (cd "$directory" && "$jdk/bin/java" -agentpath:"$build/libmirevantor.so=periodicmem=1,dir=$directory,logdir=$directory" \
    -Xmx3g -XX:+UseG1GC -cp "$build/tests/programs.jar" snapshots.Fill 30000000 >out.txt 2>&1)
  echo $? >"$directory/status"
  rm -f "$directory"/*.snapshot "$directory"/*.snapshot.part
}

for ((first = 1; first <= runs; first += at_once)); do
  for ((run = first; run < first + at_once && run <= runs; run++)); do run_one "$run" & done
  wait
done

crashes=0
for ((run = 1; run <= runs; run++)); do
  status=$(cat "$work/run-$run/status")
  echo "run $run: exit status $status"
  [[ $status == 0 ]] || crashes=$((crashes + 1))
done
echo "$crashes of $runs runs failed; their directories are in $work"
