#!/usr/bin/env bash
# Runs every shell example of the given Markdown files against kt22-sim, as a user would type it
# after the set-up, so that the READMEs cannot drift from the programs.
#
#   readme_examples.sh [--part N] BUILD_DIR FILE.md...
#
# --part N: only the examples of part N of each file. A file is one part unless it is cut into
# several by lines "<!-- examples: a new part (why) -->" between its blocks: part 1 runs up to the
# first such line, part 2 from there to the next, and so on. Each part runs in a folder and a home
# of its own, so parts can run at once; cut only where no later example uses a file that an earlier
# one made. A part without an example that runs fails.
#
# Which lines are examples: every line of a fenced block opened with ```sh (a line ending in a
# backslash goes on with the next; blank and comment-only lines are skipped). Each example runs on its
# own, exactly as printed, with `bash -c` from a folder in which `build` is BUILD_DIR, with
# BUILD_DIR/bin first on PATH (as the README's set-up puts it), a private HOME whose .config is the
# configuration folder (XDG_CONFIG_HOME), and KT22_ONLY_LINKED_PORTS=1, so that only the ports linked
# there exist.
#
# Before each example that neither starts a simulator itself (a kt22-sim line) nor only makes a link
# (an ln line), fresh simulators are started (and stopped after it): one linked as COMn for
# every "COMn" that the example names, one linked at every /tmp/kt22-NAME path that it names, and,
# when it names neither, one as COM1. A run passes when the example exits 0 within 60 s.
#
# An HTML comment in the Markdown file (invisible on the rendered page) marks an example by its
# command, written exactly as in the block but without its trailing "# ..." comment:
#   <!-- example not run (why): COMMAND -->       not run (say why)
#   <!-- example exits N (why): COMMAND -->       passes when it exits with code N
#   <!-- example keeps running (why): COMMAND --> passes when it prints a line within 10 s and is
#                                                 still running then; it is stopped afterwards
#   <!-- example simulator (OPTIONS): COMMAND -->  its simulators start with these kt22-sim options
#                                                 as well (a bus: "--stations 3,7,9")
# The "(why)" part is optional. An example that names a device of the machine (/dev/...) is never
# run: it fails until it is marked "not run".
set -uo pipefail

part=
if [ "${1:-}" = --part ]; then
  part=${2:-}
  shift 2 || true
  if ! [[ $part =~ ^[1-9][0-9]*$ ]]; then
    echo "readme_examples: --part needs a number from 1" >&2
    exit 2
  fi
fi
if [ $# -lt 2 ]; then
  echo "usage: $0 [--part N] BUILD_DIR FILE.md..." >&2
  exit 2
fi
BUILD_DIR=$(cd "$1" && pwd)
shift
for tool in kt22-sim kt22ctl; do
  if [ ! -x "$BUILD_DIR/bin/$tool" ]; then
    echo "readme_examples: $BUILD_DIR/bin/$tool is missing: build it first" >&2
    exit 2
  fi
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kt22-readme.XXXXXX")
sims=()
stop_sims() {
  local pid
  for pid in "${sims[@]+"${sims[@]}"}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  sims=()
}
cleanup() {
  stop_sims
  rm -rf "$WORK"
}
trap cleanup EXIT

# A private home as well: examples that name ~/.config (a link in the ports folder, say) must never
# touch the configuration of the account that runs the tests.
mkdir -p "$WORK/top" "$WORK/home/.config/kt22/ports" "$WORK/runtime"
chmod 700 "$WORK/runtime"
ln -s "$BUILD_DIR" "$WORK/top/build"
export HOME="$WORK/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_RUNTIME_DIR="$WORK/runtime"
export KT22_ONLY_LINKED_PORTS=1
export QT_QPA_PLATFORM=offscreen
export PATH="$WORK/top/build/bin:$PATH"
SIM="$BUILD_DIR/bin/kt22-sim"

# Starts kt22-sim with the given options and waits for its start line.
start_sim() {
  local log
  log=$(mktemp "$WORK/sim.XXXXXX")
  "$SIM" "$@" >"$log" 2>&1 &
  local pid=$!
  sims+=("$pid")
  local i
  for i in $(seq 200); do
    grep -q '^kt22-sim: .* baud$' "$log" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "    the simulator ($*) did not start:" >&2
  sed 's/^/    | /' "$log" >&2
  return 1
}

# The command of an example without its trailing comment (a # after a space, outside quotes),
# spaces trimmed.
bare() {
  local s=$1 out= quote= c prev=' ' i
  for ((i = 0; i < ${#s}; i++)); do
    c=${s:i:1}
    if [ -n "$quote" ]; then
      [ "$c" = "$quote" ] && quote=
    elif [ "$c" = '"' ] || [ "$c" = "'" ]; then
      quote=$c
    elif [ "$c" = '#' ] && [[ $prev == [[:space:]] ]]; then
      break
    fi
    out+=$c
    prev=$c
  done
  out="${out#"${out%%[![:space:]]*}"}"
  out="${out%"${out##*[![:space:]]}"}"
  printf '%s' "$out"
}

passed=0
failed=0
skipped=0
for md in "$@"; do
  [ -f "$md" ] || { echo "readme_examples: no file $md" >&2; failed=$((failed + 1)); continue; }
  echo "== $md${part:+ (part $part)}"
  # Marks: command -> kind.
  declare -A mark=()
  declare -A simopts=()
  while IFS= read -r line; do
    if [[ $line =~ ^\<!--\ example\ (not\ run|exits\ [0-9]+|keeps\ running)(\ \([^\)]*\))?:\ (.*)\ --\>$ ]]; then
      mark["${BASH_REMATCH[3]}"]=${BASH_REMATCH[1]}
    elif [[ $line =~ ^\<!--\ example\ simulator\ \(([^\)]*)\):\ (.*)\ --\>$ ]]; then
      simopts["${BASH_REMATCH[2]}"]=${BASH_REMATCH[1]}
    fi
  done <"$md"

  # Examples: one per line of every ```sh block (of the part asked for).
  examples=()
  inblock=0
  pending=
  at_part=1
  while IFS= read -r line; do
    if [ $inblock = 0 ]; then
      if [[ $line =~ ^\<!--\ examples:\ a\ new\ part(\ \([^\)]*\))?\ --\>$ ]]; then
        at_part=$((at_part + 1))
        continue
      fi
      if [[ $line =~ ^\`\`\`sh[[:space:]]*$ ]] && [[ -z $part || $at_part == "$part" ]]; then
        inblock=1
      fi
      continue
    fi
    if [[ $line =~ ^\`\`\` ]]; then
      inblock=0
      continue
    fi
    if [[ $line == *\\ ]]; then
      pending+="${line%\\} "
      continue
    fi
    line="$pending$line"
    pending=
    [[ $line =~ ^[[:space:]]*(#.*)?$ ]] && continue
    examples+=("$line")
  done <"$md"

  n=0
  for example in "${examples[@]+"${examples[@]}"}"; do
    n=$((n + 1))
    cmd=$(bare "$example")
    kind=${mark["$cmd"]:-run}
    if [ "$kind" = "not run" ]; then
      echo "skip $n: $cmd (marked not run)"
      skipped=$((skipped + 1))
      continue
    fi
    if [[ $cmd == */dev/* ]]; then
      echo "FAIL $n: $cmd"
      echo "    names a device of this machine; mark it <!-- example not run (why): $cmd -->"
      failed=$((failed + 1))
      continue
    fi

    ok=1
    # Every example talks to fresh simulators on the ports it names, but one that starts a simulator
    # of its own or only makes a link in the ports folder.
    if [[ $cmd != kt22-sim* && $cmd != ln\ * ]]; then
      ports=$(grep -oE '\bCOM[0-9]+\b' <<<"$cmd" | sort -u)
      links=$(grep -oE '/tmp/kt22-[A-Za-z0-9_.-]+' <<<"$cmd" | sort -u)
      [ -z "$ports$links" ] && ports=COM1
      read -r -a extra <<<"${simopts["$cmd"]:-}"
      for p in $ports; do start_sim --port "${p#COM}" "${extra[@]+"${extra[@]}"}" || ok=0; done
      for l in $links; do start_sim --link "$l" "${extra[@]+"${extra[@]}"}" || ok=0; done
    fi
    out="$WORK/out"
    if [ $ok = 1 ]; then
      case $kind in
        "keeps running")
          (cd "$WORK/top" && exec setsid bash -c "$example") >"$out" 2>&1 &
          pid=$!
          for _ in $(seq 200); do
            [ -s "$out" ] && break
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
          done
          if ! [ -s "$out" ] || ! kill -0 "$pid" 2>/dev/null; then
            ok=0
            echo "    expected it to print a line and keep running" >>"$out"
          fi
          kill -- -"$pid" 2>/dev/null
          wait "$pid" 2>/dev/null
          ;;
        *)
          want=0
          [[ $kind =~ ^exits\ ([0-9]+)$ ]] && want=${BASH_REMATCH[1]}
          (cd "$WORK/top" && timeout 60 bash -c "$example") >"$out" 2>&1
          rc=$?
          if [ "$rc" != "$want" ]; then
            ok=0
            echo "    exit code $rc, expected $want" >>"$out"
          fi
          ;;
      esac
    fi
    stop_sims
    rm -f "$XDG_CONFIG_HOME"/kt22/ports/* 2>/dev/null
    if [ $ok = 1 ]; then
      echo "ok   $n: $cmd"
      passed=$((passed + 1))
    else
      echo "FAIL $n: $cmd"
      [ -f "$out" ] && sed 's/^/    | /' "$out"
      failed=$((failed + 1))
    fi
    rm -f "$out"
  done
  unset mark simopts
done

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" = 0 ] && [ "$passed" -gt 0 ]
