#!/usr/bin/env bash
# One lap of the bundled telemetry source through tolvex: watch the live line, then find the
# lap in tolvex.csv. Run after building the release preset (or pass another build folder).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
run_dir=$root/build/demo

mkdir -p "$run_dir"
cd "$run_dir"
rm -f tolvex.csv

"$build/tolvex" &
tolvex_pid=$!
# Whatever happens, tolvex is stopped the way Ctrl+C stops it, and its log closed.
trap 'kill -INT "$tolvex_pid" 2>/dev/null || true; wait "$tolvex_pid" 2>/dev/null || true' EXIT

# tolvex creates its log once its port is bound: only then is there someone to send to.
for _ in $(seq 200); do
    [ -e tolvex.csv ] && break
    kill -0 "$tolvex_pid" 2>/dev/null || break
    sleep 0.05
done
if [ ! -e tolvex.csv ]; then
    trap - EXIT
    wait "$tolvex_pid" # tolvex has said why it could not start
    exit 1
fi

echo "tolvex is live; tolvex-source now drives one lap of a short circuit (about 50 s)." >&2
"$build/tools/tolvex-source" --laps 1
sleep 0.2 # the last datagrams are still on their way

trap - EXIT
kill -INT "$tolvex_pid" 2>/dev/null || true # as Ctrl+C would
wait "$tolvex_pid"
echo "The lap's log: $run_dir/tolvex.csv ($(($(wc -l <tolvex.csv) - 1)) readings)." >&2
viewer=$root/viewer/dist/tolvex-viewer.html
if [ -e "$viewer" ]; then
    echo "To look at it, open $viewer in a browser and drop the log on it." >&2
else
    echo "To look at it: (cd viewer && npm ci && npm run build), then open viewer/dist/tolvex-viewer.html." >&2
fi
