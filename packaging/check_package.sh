#!/usr/bin/env bash
# Checks the release packages in build/package as a user gets them: unpacks each, checks what
# it holds, and runs the unpacked programs for one datagram (the Windows exe under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(tolvex VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
packages=$PWD/build/package
scratch=$(mktemp -d)
wine_env=(env WINEDEBUG=-all "WINEPREFIX=$packages/wineprefix")
cleanup() {
    [ -n "${tolvex_pid:-}" ] && kill -9 "$tolvex_pid" 2>/dev/null || true
    "${wine_env[@]}" /usr/lib/wine/wineserver -k 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "check_package: $*" >&2; exit 1; }

port_bound() { grep -q ' 0100007F:10E1 ' /proc/net/udp; }

# Runs "$@" (a tolvex) in $1's folder, feeds it one datagram of a level body at rest with the
# command $3, stops it with Ctrl+C's signal and checks its log; $2 is the log's line end.
one_datagram() {
    local folder=$1 eol=$2 sender=$3
    shift 3
    (cd "$folder" && exec "$@" </dev/null >stdout 2>stderr) &
    tolvex_pid=$!
    for _ in $(seq 600); do port_bound && break; sleep 0.1; done
    port_bound || fail "$* never bound 127.0.0.1:4321: $(cat "$folder/stderr")"
    $sender
    for _ in $(seq 100); do [ -s "$folder/stdout" ] && break; sleep 0.1; done
    kill -INT "$tolvex_pid"
    wait "$tolvex_pid" || fail "$* ended with status $?: $(cat "$folder/stderr")"
    tolvex_pid=
    printf 'Surge:  0.00g Sway:  0.00g Heave:  1.00g          \r' | cmp -s - "$folder/stdout" ||
        fail "unexpected status line: $(od -c "$folder/stdout")"
    printf 'Time,Surge,Sway,Heave%s0.000000,0.000000,0.000000,1.000000%s' "$eol" "$eol" |
        cmp -s - "$folder/tolvex.csv" || fail "unexpected log: $(od -c "$folder/tolvex.csv")"
}

expect_files() { # folder, then the names it must hold, no more
    local folder=$1
    shift
    [ "$(cd "$folder" && ls | sort)" = "$(printf '%s\n' "$@" | sort)" ] ||
        fail "$folder holds $(cd "$folder" && ls | tr '\n' ' ')"
}

# Nothing of the tests in what ships: the builds behind the packages, before stripping.
seams='replace_write_call|replace_stream_calls|output_reset|set_stop_requested|set_stop_insisted'
for program in "$packages/tolvex" "$packages/tools/tolvex-source"; do
    nm -C "$program" | grep -E "$seams" >/dev/null && fail "$program carries the tests' seams"
done
for program in "$packages/win64/tolvex.exe" "$packages/win64/tools/tolvex-source.exe"; do
    x86_64-w64-mingw32-nm -C "$program" | grep -E "$seams" >/dev/null && fail "$program carries the tests' seams"
done
# tolvex carries nothing of the sender's either.
nm -C "$packages/tolvex" | grep -E 'udp_send|precise_sleep' >/dev/null && fail "tolvex carries the sender's calls"

# Linux
tar -xzf "$packages/tolvex-$version-linux-x86_64.tar.gz" -C "$scratch"
linux=$scratch/tolvex-$version-linux-x86_64
expect_files "$linux" tolvex tolvex-source tolvex-viewer.html README.md docs LICENSE.txt \
    THIRD-PARTY-NOTICES.txt
for page in $(grep -o '](docs/[^)]*)' "$linux/README.md" | sed 's/^](//; s/)$//'); do
    [ -f "$linux/$page" ] || fail "README.md links to $page, which the archive does not hold"
done
file "$linux/tolvex" | grep -q 'not stripped' && fail "tolvex is not stripped"
grep -q 'uPlot' "$linux/THIRD-PARTY-NOTICES.txt" || fail "no notice for uPlot"
one_datagram "$linux" $'\n' "$linux/tolvex-source --duration 0.02" ./tolvex

# Windows
unzip -q "$packages/tolvex-$version-win64.zip" -d "$scratch"
[ "$(ls "$scratch" | grep -c win64)" = 1 ] || fail "the zip holds more than one folder"
windows=$scratch/tolvex-$version-win64
expect_files "$windows" tolvex.exe tolvex-source.exe tolvex-viewer.html README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt
for text in README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt; do
    grep -q $'[^\r]$' "$windows/$text" && fail "$text has lines without CRLF"
done

# The guide's facts are the program's: its datagram, address, port, rate, header and g.
guide=$(tr -d '\r' <"$windows/README.txt")
code() { # the value of a constant in the program's sources
    sed -n "s/.*constexpr .* $1 = \"\{0,1\}\([^\";]*\)\"\{0,1\};.*/\1/p" src/*.h src/*.cpp
}
size=$(code PACKET_SIZE) ip=$(code IP) port=$(code PORT) rate=$(code TICKS_PER_SECOND)
rate=${rate%.0} header=$(code LOG_HEADER) g=$(code G)
for value in "$size" "$ip" "$port" "$rate" "$header" "$g"; do
    [ -n "$value" ] || fail "could not read the program's constants in src/"
done
for fact in "tolvex $version for Windows x86-64" "Each is exactly $size bytes" "$ip, port $port" \
    "$rate a second" "Time = tick / $rate s" "\"$header\"" "divided by $g" "('$ip', $port)" \
    "\"$ip\", $port" "ToArray(), $size," "struct.pack('<II9f'" "More info" "Run anyway" \
    ".\\tolvex-source --help"; do
    grep -qF -- "$fact" <<<"$guide" || fail "README.txt does not say: $fact"
done
# Its table of fields: eleven, 4 bytes apart, to the datagram's end.
offsets=$(sed -n 's/^  \([0-9][0-9]*\)  .*\(uint32\|float32\).*/\1/p' <<<"$guide" | tr '\n' ' ')
[ "$offsets" = "$(seq -s ' ' 0 4 $((size - 4))) " ] || fail "README.txt's fields are at $offsets"
awk 'length > 79 { exit 1 }' <<<"$guide" || fail "README.txt has lines over 79 columns"
# Its Python sender, sending one datagram, feeds the Windows tolvex below.
sed -n '/^  import socket/,/udp.sendto/s/^  //p' <<<"$guide" | sed 's/range(500)/range(1)/' \
    >"$scratch/sender.py"
grep -q 'range(1)' "$scratch/sender.py" || fail "README.txt's Python sender was not found"
for exe in tolvex tolvex-source; do
    cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DEXE="$windows/$exe.exe" \
        -P cmake/check_imports.cmake >/dev/null
    x86_64-w64-mingw32-objdump -h "$windows/$exe.exe" | grep -q '\.debug' &&
        fail "$exe.exe is not stripped"
    # The icon is packaging/tolvex.ico, every size of it.
    mkdir "$scratch/$exe-icon" "$scratch/$exe-ico"
    wrestool -x -t 14 "$windows/$exe.exe" -o "$scratch/$exe-icon/icon.ico"
    icotool -x -o "$scratch/$exe-icon" "$scratch/$exe-icon/icon.ico"
    icotool -x -o "$scratch/$exe-ico" packaging/tolvex.ico
    rm "$scratch/$exe-icon/icon.ico"
    for image in "$scratch/$exe-ico"/*; do
        cmp -s "$image" "$scratch/$exe-icon/icon_${image##*/tolvex_}" ||
            fail "$exe.exe: its icon is not packaging/tolvex.ico (${image##*/})"
    done
    [ "$(ls "$scratch/$exe-icon" | wc -l)" = "$(ls "$scratch/$exe-ico" | wc -l)" ] ||
        fail "$exe.exe: its icon has other sizes than packaging/tolvex.ico"
    resources=$(x86_64-w64-mingw32-windres -i "$windows/$exe.exe" -O rc)
    for want in "\"FileVersion\", \"$version\"" "\"ProductVersion\", \"$version\"" \
        "\"OriginalFilename\", \"$exe.exe\"" "\"ProductName\", \"tolvex\"" 'asInvoker' \
        'supportedOS Id=""{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}""'; do
        grep -qF "$want" <<<"$resources" || fail "$exe.exe: no $want in its resources"
    done
done
"${wine_env[@]}" /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
"${wine_env[@]}" /usr/lib/wine/wineserver -w
"${wine_env[@]}" /usr/lib/wine/wineserver -p
one_datagram "$windows" $'\r\n' "python3 $scratch/sender.py" "${wine_env[@]}" /usr/lib/wine/wine64 \
    ./tolvex.exe
echo "check_package: tolvex-$version-linux-x86_64.tar.gz and tolvex-$version-win64.zip are as they should be"
