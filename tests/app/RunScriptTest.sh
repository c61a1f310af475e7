#!/usr/bin/env bash
# scripts/run.sh starts the program in the caller's folder, so that relative paths given to it
# (`scripts/run.sh album`) keep their meaning. Run on a copy of the script in a scratch tree
# whose set-up step, cmake and program are stand-ins that only say where they ran.
#
# Usage: RunScriptTest.sh <path to scripts/run.sh>
set -euo pipefail

script="${1:?usage: $0 <path to scripts/run.sh>}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree/scripts" "$work/bin" "$work/caller"
cp "$script" "$tree/scripts/run.sh"

fail() {
    echo "RunScriptTest: $*" >&2
    exit 1
}

# The set-up step notes the folder it ran in.
cat >"$tree/scripts/setup.sh" <<'STUB'
pwd >"$RUN_SCRIPT_LOG"
STUB

# "cmake --build <folder> ..." leaves a program there that prints its folder and arguments.
cat >"$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
if [ "$1" = "--build" ]; then
    mkdir -p "$2/src/app"
    printf '#!/usr/bin/env bash\npwd\nprintf "%%s\\n" "$@"\n' >"$2/src/app/Kestrova"
    chmod +x "$2/src/app/Kestrova"
fi
STUB
chmod +x "$work/bin/cmake"

caller="$(cd "$work/caller" && pwd)"
out="$(cd "$caller" && PATH="$work/bin:$PATH" RUN_SCRIPT_LOG="$work/setup.log" bash "$tree/scripts/run.sh" album "with blank")" ||
    fail "run.sh failed"

expected="$(printf '%s\n%s\n%s' "$caller" album "with blank")"
[ "$out" = "$expected" ] || fail "the program ran as
$out
instead of
$expected"

# The set-up and the build still run in the source tree.
[ "$(cat "$work/setup.log")" = "$(cd "$tree" && pwd)" ] || fail "the set-up ran in $(cat "$work/setup.log")"
[ -x "$tree/build-release/src/app/Kestrova" ] || fail "the build did not go to build-release in the source tree"

echo "RunScriptTest: ok"
