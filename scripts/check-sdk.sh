#!/bin/sh
# The SDK as a host developer meets it: installs a build (default: build/default) into a fresh
# prefix, compiles every installed header on its own, builds the example host against it with pkg-config and with find_package and runs both
# on a RUX file, compiles and runs the README's host program exactly as the README has it, and
# checks that the installed ruxtool loads the plug-in and its bridge to TagLib under its own prefix,
# not the build's.
set -eu
cd "$(dirname "$0")/.."
build="${1:-build/default}"
prefix="$(realpath "$(mktemp -d)")"
trap 'rm -rf "$prefix"' EXIT
fail() { echo "check-sdk: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
plugin="$(pkg-config --variable=plugin vorahost)"
[ "$(realpath "$plugin")" = "$prefix/lib/rux/ruxplugin.so" ] || fail "pkg-config names the plug-in $plugin"

# Every installed header compiles on its own with what pkg-config gives (none needs a file that
# is not installed).
for header in "$prefix"/include/vorahost/platform/*.h "$prefix"/include/vorahost/host/*.h \
    "$prefix"/include/vorahost/host/codecs/*.h "$prefix"/include/vorahost/host/mpeg/*.h; do
    name="${header#"$prefix/include/vorahost/"}"
    echo "#include \"$name\"" | c++ -std=c++17 -fsyntax-only -x c++ - $(pkg-config --cflags vorahost) ||
        fail "the installed $name does not compile on its own"
done

# The installed ruxtool, while the build tree's plug-in is still there.
loaded="$("$prefix/bin/ruxtool" -v plugin 2>&1 >/dev/null | sed -n 's/^ruxtool: plug-in //p')"
[ "$loaded" = "$prefix/lib/rux/ruxplugin.so" ] || fail "the installed ruxtool loaded '$loaded'"
"$prefix/bin/ruxtool" -q export samples/chime.wav "$prefix/chime.rux"
# Its bridge to TagLib, loaded at the first ID3v2 call (import --copy writes a tag), is the one
# under its prefix too.
bridge="$(LD_DEBUG=libs "$prefix/bin/ruxtool" -q import --copy "$prefix/chime.rux" "$prefix/chime.mp3" 2>&1 |
    sed -n 's/.*calling init: \(.*libruxtool_id3\.so\)$/\1/p')"
[ -n "$bridge" ] && [ "$(realpath "$bridge")" = "$prefix/lib/rux/libruxtool_id3.so" ] || fail "the installed ruxtool loaded the bridge '$bridge'"

# The example host, both ways.
c++ -std=c++17 -Wall examples/host/rux_host_example.cpp $(pkg-config --cflags --libs vorahost) \
    -o "$prefix/example-pkg-config"
cmake -S examples/host -B "$prefix/example-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$prefix/example-cmake" >/dev/null
for example in "$prefix/example-pkg-config" "$prefix/example-cmake/rux_host_example"; do
    out="$("$example" "$plugin" "$prefix/chime.rux" "$prefix/back.wav")" || fail "$example failed"
    for line in "chime.rux: 66150 frames at 22050 Hz, 1 channel, MPEG audio" "anchor at frame 22050: E5 pluck" \
        "back.wav: 66150 frames, 3 cue points"; do
        echo "$out" | grep -qF "$line" || fail "$example did not print '$line':
$out"
    done
    [ "$(soxi -s "$prefix/back.wav")" = 66150 ] || fail "$example wrote a WAV of $(soxi -s "$prefix/back.wav") frames"
    rm "$prefix/back.wav"
    # A truncated file: refused before anything is written, never a WAV padded with silence.
    head -c 6000 "$prefix/chime.rux" > "$prefix/half.rux"
    if err="$("$example" "$plugin" "$prefix/half.rux" "$prefix/half.wav" 2>&1)"; then
        fail "$example reported success over a truncated file"
    fi
    echo "$err" | grep -qF "the file is truncated" || fail "$example did not say the file is truncated: $err"
    [ ! -e "$prefix/half.wav" ] || fail "$example left a WAV of a truncated file"
done

# The README's host program, as written.
awk '/^## How a host loads the plug-in/ { section = 1 } section && /^```c\+\+$/ { code = 1; next }
     code && /^```$/ { exit } code' README.md > "$prefix/host.cpp"
[ -s "$prefix/host.cpp" ] || fail "no host program in the README"
(cd "$prefix" && c++ -std=c++17 host.cpp $(pkg-config --cflags --libs vorahost) -o host)
"$prefix/host" "$plugin" "$prefix/chime.rux" || fail "the README's host program failed"
echo "check-sdk: the installed SDK builds the example host both ways and the README's program; ruxtool loads $loaded"
