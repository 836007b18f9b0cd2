#!/usr/bin/env bash
# The Windows tools under Wine, where the system's answers differ from
# POSIX: a capture's file is held by its sharing mode, not a lock. --help and
# --version, the overwrite refusal, an unreadable file, a capture still
# running: the same statuses and messages as the native tools give.
# Usage: cli_wine_test.sh BIN_DIR WORK_DIR VERSION
bin=$1 work=$2 version=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
export WINEDEBUG=-all
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
run() { wine "$bin/$1.exe" "${@:2}"; }

for tool in avicapture avirecover avivalidate aviinspect; do
  run $tool --help >help.out 2>help.err; status=$?
  [ $status -eq 0 ] && [ -s help.out ] && [ ! -s help.err ] || fail "$tool --help: $status"
  out=$(run $tool --version 2>/dev/null | tr -d '\r')
  [ "$out" = "$tool (Orvella) $version" ] || fail "$tool --version: '$out'"
done

run avicapture -q -s 64x48 -n 10 precious.avi || fail "first capture"
cp precious.avi precious.ref
run avicapture -q -s 64x48 -n 1 precious.avi 2>refused.err; status=$?
[ $status -eq 2 ] && cmp -s precious.avi precious.ref && grep -q -- "-y (--overwrite)" refused.err ||
  fail "overwrite refusal: $status, $(cat refused.err)"
run avicapture -q -y -s 64x48 -n 1 precious.avi || fail "-y refused"

run avirecover missing.avi >/dev/null 2>recover.err; r=$?
run avivalidate missing.avi >/dev/null 2>&1; v=$?
[ $r -eq 2 ] && [ $v -eq 2 ] && grep -q "cannot read: there is no such file" recover.err ||
  fail "missing file: avirecover $r, avivalidate $v: $(cat recover.err)"

run avicapture -q --realtime -d 6 -s 64x48 live.avi 2>/dev/null & pid=$!
for _ in $(seq 200); do [ "$(stat -c %s live.avi 2>/dev/null || echo 0)" -gt 20000 ] && break; sleep 0.05; done
run avivalidate live.avi >live_validate.out 2>/dev/null; v=$?
run avirecover live.avi >/dev/null 2>live_recover.err; r=$?
wait $pid  # a signal to wine would not reach the program
[ $v -eq 1 ] && grep -q "a capture still has it open" live_validate.out ||
  fail "avivalidate on a live capture: $v, $(cat live_validate.out)"
[ $r -eq 1 ] && grep -q "a capture still has the file open" live_recover.err ||
  fail "avirecover on a live capture: $r, $(cat live_recover.err)"

[ $failures -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "cli under Wine: all cases passed"
