#!/usr/bin/env bash
# The round trip under valgrind's memcheck: no leak (definite, indirect or possible) and no
# invalid access, or the script fails. It runs
#   - the round-trip test programs: the loaded plug-in's export and import (tests/e2e) and the
#     decompressed import of compressed and uncompressed RUX files (tests/codecs);
#   - ruxtool itself: export (MPEG audio and 16-bit samples), then info, seek and import (whole
#     and a span) of what it wrote, each of the three when this ruxtool has the command.
# No suppressions: the third-party libraries (libmp3lame, libmpg123, libsndfile, libsoxr) give
# memcheck nothing to report in these runs.
#
#   scripts/valgrind.sh [BUILD_DIR]     (default: build/default, built here when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
if [ ! -x "$build/ruxtool" ] || [ ! -x "$build/tests/rux_e2e_tests" ]; then
    cmake --preset default >/dev/null
    cmake --build --preset default
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

memcheck=(valgrind --tool=memcheck --quiet --error-exitcode=99 --leak-check=full
          --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible
          --num-callers=30)
failures=0
run() {
    local name="$1"; shift
    echo "== valgrind: $name"
    if ! "${memcheck[@]}" --log-file="$work/$name.log" "$@" >"$work/$name.out" 2>&1; then
        echo "== valgrind: $name FAILED" >&2
        cat "$work/$name.log" >&2
        tail -n 20 "$work/$name.out" >&2
        failures=$((failures + 1))
    elif [ -s "$work/$name.log" ]; then
        cat "$work/$name.log"
    fi
}

run e2e_tests "$build/tests/rux_e2e_tests"
run import_decompressed_tests "$build/tests/rux_codecs_tests" --gtest_filter='ImportDecompressedTest.*'

ruxtool="$build/ruxtool"
has_command() {
    # A ruxtool without the command answers "unknown command" with exit status 1.
    local answer
    answer="$("$ruxtool" "$1" --help 2>&1 || true)"
    ! grep -q "unknown command" <<<"$answer"
}
run ruxtool_export_mpeg "$ruxtool" -q export samples/chime.wav "$work/chime.rux"
run ruxtool_export_samples "$ruxtool" -q export -C none samples/chime.wav "$work/chime-samples.rux"
# info and import of both files; seek (MPEG frames only) and a span import of the compressed one.
for command in info seek import; do
    if ! has_command "$command"; then
        echo "== valgrind: ruxtool has no $command yet"
        continue
    fi
    case "$command" in
    info)
        run ruxtool_info_mpeg "$ruxtool" info "$work/chime.rux"
        run ruxtool_info_samples "$ruxtool" info "$work/chime-samples.rux" ;;
    seek)
        run ruxtool_seek_mpeg "$ruxtool" seek "$work/chime.rux" 1.5 ;;
    import)
        run ruxtool_import_mpeg "$ruxtool" -q import "$work/chime.rux" "$work/chime.wav"
        run ruxtool_import_mpeg_span "$ruxtool" -q import --from 1 --to 2 "$work/chime.rux" "$work/span.wav"
        run ruxtool_import_samples "$ruxtool" -q import "$work/chime-samples.rux" "$work/chime-samples.wav" ;;
    esac
done

if [ "$failures" -ne 0 ]; then
    echo "== valgrind: $failures run(s) with errors" >&2
    exit 1
fi
echo "== valgrind: clean"
