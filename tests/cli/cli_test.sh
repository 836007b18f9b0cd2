#!/usr/bin/env bash
# What a new user meets first on the command line: --help and --version of
# every tool, an existing capture never replaced without -y, argument errors
# that say what is wrong, the closing summary, and avirecover and avivalidate
# agreeing on unreadable files and on a capture still running.
# Usage: cli_test.sh BIN_DIR WORK_DIR VERSION MAN_DIR [GST_PLUGIN_DIR]
bin=$1 work=$2 version=$3 man=$4 plugins=${5:-}
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
capture=$bin/avicapture recover=$bin/avirecover validate=$bin/avivalidate inspect=$bin/aviinspect

for tool in avicapture avirecover avivalidate aviinspect; do
  "$bin/$tool" --help >help.out 2>help.err; status=$?
  [ $status -eq 0 ] || fail "$tool --help: exit status $status"
  [ -s help.out ] && [ ! -s help.err ] || fail "$tool --help does not print to stdout alone"
  grep -qi "usage" help.out || fail "$tool --help prints no usage: $(head -3 help.out)"
  out=$("$bin/$tool" --version 2>&1); status=$?
  [ $status -eq 0 ] && [ "$out" = "$tool (Orvella) $version" ] ||
    fail "$tool --version: $status, '$out'"
  "$bin/$tool" --no-such-option x.avi >/dev/null 2>bad.err; status=$?
  [ $status -eq 2 ] && [ -s bad.err ] || fail "$tool: an unknown option gives $status"
done

# Each manual page renders without a warning and names every long option
# its program's --help lists.
if command -v groff >/dev/null; then
  for tool in avicapture avirecover avivalidate aviinspect; do
    # the page whose .TH line names the tool (aviinspect's is avi-tree.1)
    page=$(grep -l "^\.TH ${tool^^} 1 " "$man"/*.1 | head -n 1)
    [ -f "$page" ] || { fail "no manual page for $tool in $man"; continue; }
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "$tool.1: $warnings"
    text=$(groff -man -Tutf8 "$page" 2>/dev/null | sed 's/.\x08//g')
    for option in $("$bin/$tool" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
      grep -qF -- "$option" <<<"$text" || fail "$tool.1 does not name $option"
    done
  done
fi

# The README's table of contents: every link names a heading, and every
# section (##) is listed.
readme=$man/../../README.md
if [ -f "$readme" ] && command -v python3 >/dev/null; then
  toc=$(python3 - "$readme" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
text = re.sub(r"```.*?```", "", text, flags=re.S)
heads = re.findall(r"^(#{2,3}) (.+)$", text, flags=re.M)
slug = lambda h: re.sub(r"[^a-z0-9 -]", "", h.lower()).replace(" ", "-")
slugs = {slug(h) for _, h in heads}
toc = text.split("## Contents", 1)[1].split("\n## ", 1)[0]
links = set(re.findall(r"\]\(#([^)]+)\)", toc))
for link in sorted(links - slugs):
    print("the contents link #%s names no heading" % link)
for level, h in heads:
    if level == "##" and h != "Contents" and slug(h) not in links:
        print("the contents leave out '%s'" % h)
PY
)
  [ -z "$toc" ] || fail "README: $toc"
fi

# An existing capture is refused, byte for byte untouched, with the way out
# named; -y replaces it; an empty file (touch) is no capture to protect.
"$capture" -q -s 64x48 -n 30 precious.avi || fail "first capture failed"
cp precious.avi precious.ref
"$capture" -q -s 64x48 -n 1 precious.avi 2>refused.err; status=$?
[ $status -eq 2 ] || fail "replacing an existing capture: exit status $status"
cmp -s precious.avi precious.ref || fail "an existing capture was changed without -y"
grep -q "precious.avi exists ([0-9]* bytes).*-y (--overwrite)" refused.err ||
  fail "the refusal does not say how: $(cat refused.err)"
for flag in -y --overwrite; do
  cp precious.ref replaced.avi
  "$capture" -q "$flag" -s 64x48 -n 1 replaced.avi || fail "$flag: exit status $?"
  [ "$(stat -c %s replaced.avi)" -lt "$(stat -c %s precious.ref)" ] || fail "$flag did not replace"
done
: >empty.avi
"$capture" -q -s 64x48 -n 1 empty.avi || fail "an empty existing file is refused"

# Argument errors: exit status 2 and a message that says what is wrong.
while IFS='|' read -r args message; do
  [ -z "$args" ] && continue
  # shellcheck disable=SC2086
  "$capture" $args >/dev/null 2>arg.err; status=$?
  [ $status -eq 2 ] || fail "avicapture $args: exit status $status"
  grep -qF -- "$message" arg.err || fail "avicapture $args: '$(cat arg.err)', expected '$message'"
done <<'TABLE'
-s 640 x.avi|bad --size: 640 (WxH, width and height 1 to 65535, such as 640x480)
-s 0x480 x.avi|bad --size: 0x480 (WxH
--audio 0:48000:16 x.avi|bad --audio: 0:48000:16 (channels must not be 0; CH:RATE:BITS[:CHUNKRATE], such as 2:48000:16)
--audio 2:48000 x.avi|bad --audio: 2:48000 (CH:RATE:BITS[:CHUNKRATE]
--audio 2:4.8k:16 x.avi|rate must be a whole number
--audio 1:48000:4 x.avi|at least one byte (channels x bits >= 8)
--audio-ext 2:48000:16 x.avi|an extensible stream has 3 or more channels
--field-order upper x.avi|bad --field-order: upper (tff or top, bff or bottom, progressive)
-n 1 /nonexistent/dir/x.avi|cannot create /nonexistent/dir/x.avi: No such file or directory
-n 1 --info INAM=x /nonexistent/dir/x.avi|cannot create /nonexistent/dir/x.avi: No such file or directory
TABLE
for order in top bottom tff bff progressive; do
  "$capture" -q -s 64x48 -n 2 --field-order "$order" "field_$order.avi" ||
    fail "--field-order $order refused"
done
cmp -s field_top.avi field_tff.avi && cmp -s field_bottom.avi field_bff.avi ||
  fail "top/bottom do not write what tff/bff write"

# A last input frame cut short is reported and fails the capture.
head -c $((64 * 48 * 2 * 5 / 2)) /dev/urandom >ragged.raw
"$capture" -s 64x48 -i ragged.raw ragged.avi 2>ragged.err; status=$?
[ $status -eq 1 ] || fail "a ragged last frame gives exit status $status"
grep -q "the input ended inside frame 2 (3072 of 6144 bytes); dropped" ragged.err ||
  fail "no message for the ragged frame: $(cat ragged.err)"
"$validate" ragged.avi | grep -q "valid (OpenDML, 1 segment, 1 stream, 2 chunks)" ||
  fail "the two whole frames were not kept"

# The closing summary off a terminal, counting the warnings above it.
"$capture" -s 64x48 -n 30 --audio 2:48000:16 summary.avi </dev/null 2>summary.err ||
  fail "summary capture failed"
[ "$(wc -l <summary.err)" -eq 1 ] &&
  grep -qE '^summary.avi: 30 frames, [0-9]+ bytes, 1 segment \(OpenDML\), [0-9.]+ s, 0 warnings$' \
    summary.err || fail "no one-line summary off a terminal: $(cat summary.err)"
grep -q "1 warning$" ragged.err || fail "the summary does not count the warnings: $(cat ragged.err)"
"$capture" -q -s 64x48 -n 3 quiet.avi 2>quiet.err
[ ! -s quiet.err ] || fail "-q still prints: $(cat quiet.err)"

# A file that cannot be read: the system's reason, and 2 from both tools.
mkdir folder
while IFS='|' read -r file reason; do
  [ -z "$file" ] && continue
  "$recover" "$file" >/dev/null 2>recover.err; r=$?
  "$validate" "$file" >/dev/null 2>&1; v=$?
  [ $r -eq 2 ] && [ $v -eq 2 ] || fail "$file: avirecover $r, avivalidate $v (both should be 2)"
  grep -qF "cannot read: $reason" recover.err || fail "$file: '$(cat recover.err)', expected '$reason'"
done <<'TABLE'
missing.avi|there is no such file
folder|it is a folder, not a file
TABLE
if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1; then
  cp precious.ref locked.avi && chmod 600 locked.avi && chmod 755 .
  su nobody -s /bin/sh -c "'$recover' '$PWD/locked.avi'" >/dev/null 2>denied.err; r=$?
  [ $r -eq 2 ] && grep -q "locked.avi: cannot open the file: permission denied" denied.err ||
    fail "unreadable file: $r, $(cat denied.err)"
fi

# A capture still running: both tools say so, and nothing is changed.
"$capture" -q --realtime -d 20 -s 64x48 live.avi & pid=$!
for _ in $(seq 100); do [ "$(stat -c %s live.avi 2>/dev/null || echo 0)" -gt 20000 ] && break; sleep 0.05; done
"$validate" live.avi >live_validate.out; v=$?
"$recover" live.avi >/dev/null 2>live_recover.err; r=$?
kill -TERM $pid; wait $pid
[ $v -eq 1 ] && grep -q "a capture still has it open" live_validate.out ||
  fail "avivalidate on a live capture: $v, $(cat live_validate.out)"
[ $r -eq 1 ] && grep -q "a capture still has the file open" live_recover.err ||
  fail "avirecover on a live capture: $r, $(cat live_recover.err)"
"$validate" live.avi | grep -q ": valid" || fail "the live capture was harmed"

# orvellasink refusing caps: its one error says why, with no second error
# blaming the pipeline for sending no caps; and its license is stated.
if [ -n "$plugins" ] && [ -f "$plugins/libgstorvella.so" ] && command -v gst-launch-1.0 >/dev/null; then
  export GST_PLUGIN_PATH=$plugins GST_REGISTRY=$work/registry.bin
  timeout 60 gst-launch-1.0 videotestsrc num-buffers=5 ! \
    video/x-raw,format=YUY2,width=64,height=48,framerate=0/1 ! orvellasink location=g.avi \
    >gst.out 2>&1
  grep -q "orvellasink0: The video has no fixed frame rate" gst.out ||
    fail "no frame-rate error: $(grep ERROR gst.out)"
  ! grep -q "no stream received caps" gst.out || fail "a misleading second error: $(grep ERROR gst.out)"
  gst-inspect-1.0 orvella | grep -qE "^  License +MIT/X11$" || fail "the plugin states no license"
fi

[ $failures -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "cli: all cases passed"
