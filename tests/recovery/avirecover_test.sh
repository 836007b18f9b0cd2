#!/bin/bash
# The repair program end to end: a real capture killed with SIGKILL, then
# the one command the README gives; every exit status; --check writes
# nothing; avicapture --sync flushes at every checkpoint and at close.
# Usage: avirecover_test.sh AVIRECOVER AVICAPTURE AVIVALIDATE WORKDIR
set -u
recover=$1 capture=$2 validate=$3 work=$4
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
fail() { echo "FAIL: $*"; exit 1; }

# Small segments (the declared audio chunk leaves each some 40 KB), so a
# short capture rolls over many times.
args=(-s 64x48 --pal --audio 1:2147440:8:1 -q)

"$capture" "${args[@]}" --realtime -d 20 killed.avi & pid=$!
sleep 1.5
kill -KILL $pid; wait $pid 2>/dev/null
[ -s killed.avi ] || fail "the killed capture left nothing"
cp killed.avi before.avi
"$recover" --check killed.avi > check.txt; status=$?
[ $status -eq 0 ] || fail "--check gave $status: $(cat check.txt)"
cmp -s killed.avi before.avi || fail "--check changed the file"
"$recover" killed.avi > repair.txt; status=$?
[ $status -eq 0 ] || fail "repair gave $status: $(cat repair.txt)"
grep -q "stream 0: kept [1-9][0-9]* chunks" repair.txt || fail "no kept chunks reported: $(cat repair.txt)"
"$validate" killed.avi | grep -q ": valid" || fail "repaired file not valid: $("$validate" killed.avi)"
ffprobe -v error -show_streams killed.avi > /dev/null 2> probe.txt
[ -s probe.txt ] && fail "ffprobe: $(cat probe.txt)"
"$recover" killed.avi > again.txt; status=$?
[ $status -eq 3 ] || fail "second repair gave $status, not 3 (complete)"

# A page of the header list lost: neither repair may cut the file; the
# general repair refuses to drop the chunks of a stream it cannot see.
cp before.avi page.avi
dd if=/dev/zero of=page.avi bs=1 seek=16600 count=4096 conv=notrunc 2> /dev/null
"$recover" page.avi > page.txt 2>&1; status=$?
[ $status -eq 1 ] || fail "a lost header-list page gave $status: $(cat page.txt)"
cmp -s page.avi <(dd if=before.avi bs=1 count=0 2>/dev/null; cat before.avi | head -c 16600; head -c 4096 /dev/zero; tail -c +20697 before.avi) ||
  fail "a refused repair changed the file"

head -c 100000 /dev/zero > zeros.avi
"$recover" zeros.avi > /dev/null; [ $? -eq 1 ] || fail "a file of zeros is not refused with 1"
head -c 100 before.avi > cut.avi
"$recover" cut.avi > /dev/null; [ $? -eq 1 ] || fail "a file cut in its headers is not refused with 1"
cmp -s cut.avi <(head -c 100 before.avi) || fail "a refused file was changed"
"$recover" > /dev/null 2>&1; [ $? -eq 2 ] || fail "no argument is not 2"
"$recover" --bogus x.avi > /dev/null 2>&1; [ $? -eq 2 ] || fail "an unknown option is not 2"

if command -v strace > /dev/null; then
  # LeakSanitizer cannot run under ptrace.
  export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
  strace -f -e trace=fsync,fdatasync -o sync.txt "$capture" "${args[@]}" --sync -n 300 synced.avi ||
    fail "capture with --sync failed"
  segments=$("$validate" synced.avi | sed -n 's/.*OpenDML, \([0-9]*\) segments.*/\1/p')
  syncs=$(grep -c 'fsync(' sync.txt)
  # One flush per checkpoint (every segment but the last) and one at close.
  [ -n "$segments" ] && [ "$syncs" -eq "$segments" ] ||
    fail "$syncs flushes for $segments segments"
  strace -f -e trace=fsync,fdatasync -o nosync.txt "$capture" "${args[@]}" -n 300 plain.avi
  [ "$(grep -c 'fsync(' nosync.txt)" -eq 0 ] || fail "flushes without --sync"
fi
echo "avirecover: all cases passed"
