#!/usr/bin/env bash
# The layer check itself: it must pass on the project, fail on an include planted against the order in
# a scratch tree (naming the file and line), and fail on a sibling include.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check="$root/scripts/check-layers"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# 1. The project itself keeps the order.
"$check" "$root/src" >/dev/null || fail "the project has includes against the layer order"

# 2. A small tree in order passes.
mkdir -p "$scratch/src/platform" "$scratch/src/core" "$scratch/src/capture/engine" "$scratch/src/app"
printf '#pragma once\n' >"$scratch/src/platform/Clock.h"
printf '#pragma once\n#include "platform/Clock.h"\n#include <QString>\n' >"$scratch/src/core/Analytics.h"
printf '#include "core/Analytics.h"\n#include "platform/Clock.h"\n' >"$scratch/src/capture/engine/CaptureEngine.cpp"
printf '#include "capture/engine/CaptureEngine.h"\n' >"$scratch/src/app/AppDelegate.cpp"
"$check" "$scratch/src" >/dev/null || fail "a tree in order was refused"

# 3. An upward include is refused with its file:line.
printf '#pragma once\n#include "platform/Clock.h"\n#include "app/AppDelegate.h"\n' >"$scratch/src/core/Analytics.h"
if out=$("$check" "$scratch/src" 2>&1); then
    fail "an upward include passed"
fi
grep -q 'src/core/Analytics.h:3:' <<<"$out" || fail "the message does not name the file and line: $out"
grep -q '"app/AppDelegate.h"' <<<"$out" || fail "the message does not name the include: $out"

# 4. Siblings may not include each other either.
printf '#pragma once\n#include "platform/Clock.h"\n' >"$scratch/src/core/Analytics.h"
mkdir -p "$scratch/src/library" "$scratch/src/settings"
printf '#include "settings/SettingsWindowController.h"\n' >"$scratch/src/library/ScreenshotsWindowController.cpp"
if out=$("$check" "$scratch/src" 2>&1); then
    fail "a sibling include passed"
fi
grep -q 'src/library/ScreenshotsWindowController.cpp:1:' <<<"$out" || fail "sibling message lacks file:line: $out"

echo "check-layers behaves"
