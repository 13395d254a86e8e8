#!/usr/bin/env bash
# set --from-json with many new QuickTime keys (3,000 and 12,000 in one object) on the
# ffmpeg fixture: prints wall time and peak memory (GNU time) of each. Not a test.
# The tool reads the file's keys once for all the changes (it read them once per change:
# 12,000 short keys took 6.8 s, now 0.8 s). What growth remains is the edit API's: each
# key it sets looks through the keys and items the meta holds, so a batch of new keys
# grows with their square (16x for 4x the keys); printed as the ratio.
#
#   bash bench/quicktime-keys.sh [build/tools/quorvane/quorvane]
set -euo pipefail
cd "$(dirname "$0")/.."
quorvane=$(realpath "${1:-build/tools/quorvane/quorvane}")
fixture=$(realpath tests/data/quicktime-keys.mov)
work=$(mktemp -d -t quorvane-quicktime-keys.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

declare -A secs
for count in 3000 12000; do
  python3 -c "import json, sys; n = int(sys.argv[1]); print(json.dumps(
      {'quickTime': {'com.example.key%d' % i: 'value %d' % i for i in range(n)}}))" \
    "$count" >"keys-$count.json"
  cp "$fixture" "movie-$count.mov"
  /usr/bin/time -f "%e %M %x" -o time.txt "$quorvane" set -q --from-json "keys-$count.json" \
    "movie-$count.mov" || true
  read -r s kb code <time.txt
  secs[$count]=$s
  printf '%6d keys  %s s  %s KB  exit %s\n' "$count" "$s" "$kb" "$code"
done
ratio=$(python3 -c "print(round(${secs[12000]} / max(${secs[3000]}, 0.01), 1))")
echo "12,000 against 3,000: ${ratio}x"
