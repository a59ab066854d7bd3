#!/usr/bin/env bash
# NUVA installed from a source tree: cmake --install into a temporary prefix, whose pkg-config
# files name that prefix; the runtime exports only its documented API; both examples build out of
# tree with find_package and with pkg-config, register NUVA.dll into a temporary registry and
# print the same rows.
#
#   prefix_test.sh <build-dir> <source-dir>
set -euo pipefail
build=$1 source=$2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
driver=${NUVA_TEST_SQLITE_DRIVER:?NUVA_TEST_SQLITE_DRIVER is not set: run the tests through scripts/test}
work="$(mktemp -d "${TMPDIR:-/tmp}/nuva-prefix-XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() {
  printf 'prefix_test: FAILED: %s\n' "$*" >&2
  exit 1
}
# shellcheck source=examples.sh
source "$here/examples.sh"

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig CMAKE_PREFIX_PATH=$prefix
[[ "$(echo $(pkg-config --cflags nuva))" == "-I$prefix/include/nuva -I$prefix/include" ]] ||
  fail "pkg-config --cflags nuva: $(pkg-config --cflags nuva)"
libdir=$(pkg-config --variable=libdir autort)
server=$(pkg-config --variable=server nuva)
[[ "$libdir" == "$prefix/lib" && -f "$server" ]] || fail "the pkg-config files name $libdir and $server"

[[ "$(readelf -d "$libdir/libautort.so.1" | grep SONAME)" == *"[libautort.so.1]"* ]] || fail "no soname libautort.so.1"
"$here/check_exports.sh" "$libdir/libautort.so.1" "$prefix/include"

export AUTOMATION_REGISTRY=$work/registry.reg AUTOMATION_MACHINE_REGISTRY=$work/machine/registry.reg
"$prefix/bin/regsvr" "$server" >/dev/null
build_examples "$source/examples" prefix
# Clients carry no run path of the runtime; outside the linker's folders it is found this way.
export LD_LIBRARY_PATH=$libdir
run_examples prefix
