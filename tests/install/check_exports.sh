#!/usr/bin/env bash
# Checks that a runtime library exports exactly the documented API: every dynamic symbol it
# defines is declared with AUTORT_API in the installed headers (a C name, a free function in rt::
# or a public namespace of it, or a member, typeinfo or vtable of an AUTORT_API class), and every
# such declaration is exported.
#
#   check_exports.sh <libautort.so.1> <include dir holding autort/>
set -euo pipefail
lib=$1
headers=$2/autort
[[ -f "$lib" && -d "$headers" ]] || { echo "usage: $0 <library> <include dir>" >&2; exit 2; }

declared=$(cat "$headers"/*.h "$headers"/*.hpp | grep -v '^#define')
# The identifier right before the "(" of each AUTORT_API declaration, or the variable it declares.
# server.h declares what a server library defines (its four exports), not the runtime.
api_names=$(cat "$headers"/*.h "$headers"/*.hpp | grep -v '^#define' | grep -vF -f <(grep -oE 'Dll[A-Za-z]+' "$headers/server.h") |
  grep -oE 'AUTORT_API[^;{]*' | sed -E 's/\(.*//' | grep -oE '[A-Za-z_][A-Za-z0-9_]*$' | sort -u)
api_classes=$(grep -oE '(class|struct) AUTORT_API [A-Za-z_][A-Za-z0-9_]*' <<<"$declared" | awk '{print $3}' | sort -u)
public_namespaces=$(grep -oE '^namespace rt::[A-Za-z_]+' <<<"$declared" | sed 's/namespace rt:://' | sort -u)
in_list() { grep -qxF "$1" <<<"$2"; }

exported=$(nm -D --defined-only --format=posix "$lib" | awk '$2 != "A" { print $1 }' | sed 's/@.*//' | sort -u)
[[ -n "$exported" ]] || { echo "check_exports: $lib exports nothing" >&2; exit 1; }
problems=()
demangled_all=()
while IFS= read -r symbol; do
  if [[ "$symbol" != _Z* ]]; then
    # A C name: declared in a public header.
    grep -qw -- "$symbol" <<<"$declared" || problems+=("undocumented C name: $symbol")
    continue
  fi
  name=$(c++filt <<<"$symbol")
  demangled_all+=("$name")
  bare=${name#typeinfo name for }
  bare=${bare#typeinfo for }
  bare=${bare#vtable for }
  bare=${bare%%(*}
  bare=${bare//\[abi:cxx11\]/}
  bare=${bare% const}
  if [[ "$bare" != rt::* ]]; then
    problems+=("outside namespace rt: $name")
    continue
  fi
  IFS=':' read -r -a parts <<<"${bare#rt::}"
  parts=("${parts[@]/#/}")
  comps=()
  for p in "${parts[@]}"; do [[ -n "$p" ]] && comps+=("$p"); done
  if in_list "${comps[0]}" "$api_classes"; then
    continue  # a member, the typeinfo or the vtable of a public class
  elif ((${#comps[@]} == 1)) && in_list "${comps[0]}" "$api_names"; then
    continue  # a public function of rt
  elif ((${#comps[@]} == 2)) && in_list "${comps[0]}" "$public_namespaces" && in_list "${comps[1]}" "$api_names"; then
    continue  # a public function of a public namespace (rt::dispatch)
  fi
  problems+=("undocumented: $name")
done <<<"$exported"

# And the other way: what the headers promise is there.
all_text=$(printf '%s\n' "$exported" "${demangled_all[@]}")
for name in $api_names; do
  grep -qE "(^|::)$name(\(|$|\[)" <<<"$all_text" || problems+=("declared with AUTORT_API but not exported: $name")
done
for class in $api_classes; do
  grep -qE "rt::$class(::|$)" <<<"$all_text" || problems+=("AUTORT_API class without exported symbols: $class")
done

if ((${#problems[@]})); then
  printf 'check_exports: %s\n' "${problems[@]}" >&2
  exit 1
fi
echo "check_exports: $(wc -l <<<"$exported") symbols of $(basename "$lib"), all documented"
