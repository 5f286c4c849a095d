#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The habits the tree keeps: clang-format clean C++, shellcheck clean shell scripts, Markdown
# whose relative links all lead to a file of the tree, and, with --tidy BUILD_DIR, clang-tidy clean host sources (BUILD_DIR needs compile_commands.json:
# configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON, as the presets do).
# usage: tools/lint.sh [--staged] [--tidy BUILD_DIR]
#   --staged  only the files staged for commit (the pre-commit hook)
set -euo pipefail
cd "$(dirname "$0")/.."
staged=0 tidy=
while [ $# -gt 0 ]; do
  case $1 in
    --staged) staged=1 ;;
    --tidy) tidy=${2:?--tidy needs a build folder}; shift ;;
    *) echo "lint.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
  shift
done
missing=()
for tool in clang-format shellcheck; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[ -n "$tidy" ] && { command -v clang-tidy >/dev/null || missing+=(clang-tidy); }
if [ ${#missing[@]} -gt 0 ]; then
  echo "lint.sh needs: ${missing[*]}" >&2
  exit 2
fi

if [ "$staged" = 1 ]; then
  mapfile -t files < <(git diff --cached --name-only --diff-filter=ACMR)
else
  mapfile -t files < <(git ls-files)
fi
cxx=() sh=() md=()
for f in "${files[@]}"; do
  case $f in
    *.cpp | *.h | *.c) cxx+=("$f") ;;
    *.sh | .ci/run | .githooks/*) sh+=("$f") ;;
    *.md) md+=("$f") ;;
  esac
done

# check_links FILE...: every relative link target outside code exists, taken from the
# linking file's folder (an #anchor is not checked).
check_links() {
  local file link rc=0
  for file in "$@"; do
    while IFS= read -r link; do
      case $link in '' | http://* | https://* | mailto:*) continue ;; esac
      [ -e "$(dirname "$file")/${link%%#*}" ] && continue
      echo "$file: broken link: $link" >&2
      rc=1
    done < <(awk '/^ *```/ { code = !code; next }
                  !code { gsub(/`[^`]*`/, "")
                          while (match($0, /\]\([^)[:space:]]+/)) {
                            print substr($0, RSTART + 2, RLENGTH - 2)
                            $0 = substr($0, RSTART + RLENGTH) } }' "$file")
  done
  return $rc
}

status=0
if [ ${#cxx[@]} -gt 0 ]; then
  clang-format --dry-run --Werror "${cxx[@]}" || status=1
fi
if [ ${#sh[@]} -gt 0 ]; then
  shellcheck "${sh[@]}" || status=1
fi
if [ ${#md[@]} -gt 0 ]; then
  check_links "${md[@]}" || status=1
fi
if [ -n "$tidy" ] && [ "$status" = 0 ]; then
  # The host sources the build compiled; benchmarks and the image-only entry are left to the
  # compiler's own warnings.
  mapfile -t sources < <(printf '%s\n' "${cxx[@]}" | grep -E '\.cpp$' | grep -vE '^(benchmarks|English)/')
  # Each source with the compile command of the build that compiled it: BUILD_DIR's, or for
  # the sources only a sub-build compiles (the IA-32 host's arch/ia32/) that sub-build's.
  # Flags guessed from a neighbouring file would check it for the wrong architecture.
  dbs=("$tidy")
  for db in "$tidy"/*/compile_commands.json; do
    [ -f "$db" ] && dbs+=("$(dirname "$db")")
  done
  declare -A checked=()
  for db in "${dbs[@]}"; do
    listed=()
    for f in "${sources[@]}"; do
      [ -n "${checked[$f]:-}" ] && continue
      if grep -qF "\"file\": \"$PWD/$f\"" "$db/compile_commands.json"; then
        listed+=("$f")
        checked[$f]=1
      fi
    done
    [ ${#listed[@]} -gt 0 ] || continue
    printf '%s\n' "${listed[@]}" |
      xargs -P "$(nproc)" -n 4 clang-tidy -p "$db" --quiet 2>/dev/null || status=1
  done
fi
[ "$status" = 0 ] || echo "lint.sh: fix the above (clang-format -i FILE formats a file)" >&2
exit "$status"
