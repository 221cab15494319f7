#!/usr/bin/env bash
# The module exports the VST3 entry points and nothing else of its own, and has no
# STB_GNU_UNIQUE symbols (they would keep dlclose from unloading it).
set -euo pipefail
module="$1"

expected="GetPluginFactory
ModuleEntry
ModuleExit
bundleEntry
bundleExit"

# Defined dynamic symbols, without the version-script node names and sanitizer runtime hooks.
actual=$(nm -D --defined-only "$module" | awk '{print $3}' | grep -v -E '^(__asan|__ubsan|__tsan|__sanitizer|__lsan)' | sed '/^$/d' | sort)
if [ "$actual" != "$expected" ]; then
  echo "unexpected exported symbols:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi

if readelf -Ws "$module" | grep -q UNIQUE; then
  echo "module has STB_GNU_UNIQUE symbols:"
  readelf -Ws "$module" | grep UNIQUE
  exit 1
fi
echo "exports ok"
