#!/usr/bin/env bash
# A live capture of one build is refused by the other build's repair, under
# Wine, both ways: the record lock both builds take (a flock and the Windows
# sharing mode each see only their own build).
#   lock_test.sh NATIVE_BIN WIN32_BIN WORK_DIR
# Needs both builds; exits 77 when the native one or wine is missing.
set -uo pipefail
native=$1 windows=$2 work=$3
export WINEDEBUG=-all
for tool in avicapture avirecover avivalidate; do
  if [ ! -x "$native/$tool" ]; then
    echo "SKIP: no native build at $native (build it first)"
    exit 77
  fi
done
command -v wine >/dev/null || { echo "SKIP: no wine"; exit 77; }
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

frame=$((64 * 48 * 2))
# writer: native or windows, the build that captures; the other repairs.
run_case() {
  local writer=$1 file="$work/$1.avi" fifo="$work/$1.fifo" pid
  local capture=("$native/avicapture") recover=(wine "$windows/avirecover.exe")
  local validate=(wine "$windows/avivalidate.exe")
  local at="$file" repaired_at out_at
  repaired_at=$(windows_path "$file") out_at=$(windows_path "$work/$writer-copy.avi")
  if [ "$writer" = windows ]; then
    capture=(wine "$windows/avicapture.exe") recover=("$native/avirecover")
    validate=("$native/avivalidate")
    at=$(windows_path "$file") repaired_at="$file" out_at="$work/$writer-copy.avi"
  fi
  mkfifo "$fifo" || return
  "${capture[@]}" -t yuy2 -s 64x48 --pal -i - "$at" <"$fifo" >"$work/$writer.log" 2>&1 &
  pid=$!
  exec 3>"$fifo"
  head -c $((frame * 10)) /dev/zero >&3
  # Ten frames in the file: the capture is live, its file open.
  local size=0
  for _ in $(seq 100); do
    size=$(stat -c %s "$file" 2>/dev/null || echo 0)
    [ "$size" -ge $((frame * 10)) ] && break
    sleep 0.1
  done
  [ "$size" -ge $((frame * 10)) ] || fail "$writer: the capture wrote no frames"
  local before after
  before=$(md5sum <"$file")
  for how in "" "--check" "-o $out_at"; do
    # shellcheck disable=SC2086
    "${recover[@]}" $how "$repaired_at" >"$work/$writer-repair.log" 2>&1
    local rc=$?
    [ "$rc" = 1 ] || fail "$writer capture: repair ${how:-in place} by the other build exited $rc: $(cat "$work/$writer-repair.log")"
  done
  local said
  said=$("${validate[@]}" "$repaired_at" 2>&1)
  case "$said" in
    *"a capture still has it open"*) ;;
    *) fail "$writer capture: the other build's avivalidate says: $said" ;;
  esac
  after=$(md5sum <"$file")
  [ "$before" = "$after" ] || fail "$writer capture: the refused repairs changed the live file"
  [ -e "$work/$writer-copy.avi" ] && [ -s "$work/$writer-copy.avi" ] &&
    fail "$writer capture: a repair copied the live file"
  head -c $((frame * 5)) /dev/zero >&3
  exec 3>&-
  wait "$pid" || fail "$writer capture: avicapture failed: $(cat "$work/$writer.log")"
  local verdict
  verdict=$("$native/avivalidate" "$file" | head -n 1)
  case "$verdict" in
    *"valid (OpenDML, 1 segment, 1 stream, 15 chunks)"*) ;;
    *) fail "$writer capture after the refused repairs: $verdict" ;;
  esac
  echo "$writer capture: refused by the other build's repair; then $verdict"
}

run_case native
run_case windows
[ "$failures" = 0 ] || exit 1
