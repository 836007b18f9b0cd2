#!/usr/bin/env bash
# The layering check on small trees made here: each case adds one include to
# a tree that keeps to the layers and expects the check to name it; the tree
# itself passes.
#   check_includes_test.sh CHECK_SCRIPT WORK_DIR
set -uo pipefail
check=$1 work=$2
rm -rf "$work" && mkdir -p "$work" || exit 1

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A tree that keeps to the layers: includes down, beside, of the public
# header where allowed, and a program's of base/, read/ and its own files.
clean_tree() {
  local t=$1
  rm -rf "$t"
  mkdir -p "$t"/include "$t"/tools/prog
  for layer in base platform read timecode format index riff capture integrity recovery api \
    writer queue parts capi; do
    mkdir -p "$t/src/$layer" && : >"$t/src/$layer/$layer.h"
  done
  : >"$t/include/orvella_c.h"
  : >"$t/include/orvella.h"
  printf '#include "../base/base.h"\n' >"$t/src/platform/os.cpp"
  : >"$t/src/platform/capture_lock.h"
  printf '#include "../platform/capture_lock.h"\n' >"$t/src/read/lock.h"
  printf '#include "../index/index.h"\n#include "riff.h"\n' >"$t/src/riff/chunk.cpp"
  printf '#include "../../include/orvella_c.h"\n#include "../queue/queue.h"\n' >"$t/src/capi/api.cpp"
  printf '#include "../../include/orvella.h"\n#include "../recovery/recovery.h"\n' >"$t/src/api/api.cpp"
  printf '#include "base/base.h"\n#include "read/read.h"\n#include "local.h"\n' >"$t/tools/prog/main.cpp"
  : >"$t/tools/prog/local.h"
}

clean_tree "$work/clean"
bash "$check" "$work/clean" >"$work/clean.out" 2>&1 || fail "a tree that keeps to the layers: $(cat "$work/clean.out")"

# file | include line | what the check must say
cases=(
  'src/index/entry.h|#include "../capture/capture.h"|src/index lies below src/capture'
  'src/platform/os.h|#include "../read/read.h"|src/platform lies below src/read'
  'src/riff/list.h|#  include "../capi/capi.h"|src/riff lies below src/capi'
  'src/read/source.cpp|#include "../platform/os.h"|only the capture lock'
  'src/base/format.h|#include "../../include/orvella_c.h"|public header'
  'src/read/walk.h|#include "../../include/orvella_c.h"|public header'
  'src/capture/file.h|#include "../../include/orvella.h"|only src/{api} speak it'
  'src/capi/c.cpp|#include "../../include/orvella.h"|only src/{api} speak it'
  'src/api/x.cpp|#include "../../include/orvella_c.h"|public header'
  'tools/prog/scan.cpp|#include "index/index.h"|only base/ and read/'
  'tools/prog/lock.cpp|#include "../../src/platform/platform.h"|only base/ and read/'
  'tools/prog/fmt.cpp|#include "format/format.h"|only base/ and read/'
  'src/newlayer/x.h||src/newlayer: a folder with no place in the layers'
)
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r file line expect <<<"$c"
  n=$((n + 1))
  t=$work/case$n
  clean_tree "$t"
  mkdir -p "$(dirname "$t/$file")"
  printf '%s\n' "$line" >>"$t/$file"
  if bash "$check" "$t" >"$t.out" 2>&1; then
    fail "$file with '$line' passed the check"
  elif ! grep -qF -- "$expect" "$t.out"; then
    fail "$file with '$line': the check did not say '$expect': $(cat "$t.out")"
  fi
done

[ $failures -eq 0 ] && echo "PASS: the layering check passes a clean tree and names each of $n faults"
exit $((failures != 0))
