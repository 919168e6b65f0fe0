#!/usr/bin/env bash
# What `cmake --install` takes from the build folder is built by the target that scripts/run.sh
# builds: every file the install scripts name below the build folder is either made at configure
# time or is part of that target's build graph. (A file left out would make an install after the
# README's set-up fail with "cannot find …".)
#
# Arguments: the build folder, the source folder.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)

# The target run.sh builds: the words after --target on its cmake --build line.
targets=$(sed -n 's/^cmake --build .* --target \(.*\)$/\1/p' "$source/scripts/run.sh")
if [ -z "$targets" ]; then
  echo "scripts/run.sh has no 'cmake --build … --target …' line" >&2
  exit 1
fi

# Every node of the targets' build graph, as ninja names it (relative to the build folder).
graph=$(ninja -C "$build" -t graph $targets 2>/dev/null | sed -n 's/.*label="\([^"]*\)".*/\1/p' | sort -u)

status=0
checked=0
while IFS= read -r path; do
  relative=${path#"$build"/}
  # Made by an edge of the build (not written at configure time)?
  if ! ninja -C "$build" -t query "$relative" 2>/dev/null | grep -q '^  input:'; then
    continue
  fi
  checked=$((checked + 1))
  if ! grep -qxF "$relative" <<<"$graph"; then
    echo "cmake --install needs $relative, which '$targets' (scripts/run.sh) does not build" >&2
    status=1
  fi
done < <(find "$build" -name cmake_install.cmake -not -path '*/_deps/*' -print0 | xargs -0 cat \
         | grep -o "\"$build/[^\"]*\"" | tr -d '"' | sort -u)

if [ "$checked" -eq 0 ]; then
  echo "no built file found in the install scripts of $build" >&2
  exit 1
fi
echo "$checked built files of the install, all built by '$targets'"
exit $status
