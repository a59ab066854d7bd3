#!/usr/bin/env bash
# NUVA as a user installs it: the Debian packages are built and unpacked into a temporary
# prefix (which must hold what cmake --install puts there), the runtime exports only its
# documented API, and both examples build out of tree with find_package(NUVA) and with
# pkg-config, register NUVA.dll into a temporary registry and print the same rows. As root the
# packages are then installed into the machine with dpkg -i (the postinst registers NUVA.dll
# machine-wide), the examples are built against /usr and run with an empty user registry, and
# the packages are purged again, also when a step fails.
#
#   install_test.sh <build-dir> <source-dir> <version>
set -euo pipefail
build=$1 source=$2 version=$3
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
driver=${NUVA_TEST_SQLITE_DRIVER:?NUVA_TEST_SQLITE_DRIVER is not set: run the tests through scripts/test}
packages=(autort nuva nuva-dialog nuva-dev python3-automation)
work="$(mktemp -d "${TMPDIR:-/tmp}/nuva-install-XXXXXX")"
machine_installed=0

# Written while the packages are in the machine: should this test be killed outright, the next
# run finds the mark of a process that is gone and purges what it left.
mark=/run/lock/nuva-install-test.installed
purge_machine() {
  ((machine_installed)) || return 0
  machine_installed=0
  dpkg --purge "${packages[@]}" >"$work/purge.log" 2>&1 || cat "$work/purge.log" >&2
  rm -f "$mark"
}
cleanup() {
  purge_machine
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
step() { printf '== %s\n' "$*"; }
fail() {
  printf 'install_test: FAILED: %s\n' "$*" >&2
  exit 1
}

# build_examples <tag> <prefix or ""> : both examples, both ways, out of tree, into $work/<tag>.
build_examples() {
  local tag=$1 prefix=$2 out=$work/$1 example
  local -a cmake_prefix=() pc_path=()
  if [[ -n "$prefix" ]]; then
    cmake_prefix=(-DCMAKE_PREFIX_PATH="$prefix")
    pc_path=(PKG_CONFIG_PATH="$prefix/lib/pkgconfig")
  fi
  for example in early_bound late_bound; do
    cmake -S "$source/examples/$example" -B "$out/cmake-$example" -DCMAKE_BUILD_TYPE=Release \
      "${cmake_prefix[@]}" >"$out.log" 2>&1 || { cat "$out.log"; fail "cmake configure of $example ($tag)"; }
    cmake --build "$out/cmake-$example" >>"$out.log" 2>&1 || { cat "$out.log"; fail "cmake build of $example ($tag)"; }
    mkdir -p "$out/make-$example"
    cp "$source/examples/$example"/{Makefile,*.c*} "$out/make-$example/"
    env "${pc_path[@]}" make -C "$out/make-$example" >>"$out.log" 2>&1 || { cat "$out.log"; fail "make of $example ($tag)"; }
  done
}

# run_examples <tag> : every example built for <tag> against a new database; all print the same.
run_examples() {
  local tag=$1 program first=""
  for program in "$work/$tag"/{cmake,make}-{early,late}_bound/*_bound; do
    local db="$work/$tag-$(basename "$(dirname "$program")").db"
    NUVA_EXAMPLE_DRIVER=$driver "$program" "$db" >"$program.out" 2>&1 || { cat "$program.out"; fail "$program"; }
    sed -i 1d "$program.out"  # "Connected to <its own database>"
    for line in "  name   ColumnDataType 12  Length 40   Value crème brûlée" "3 rows" "Closed"; do
      grep -qxF -- "$line" "$program.out" || { cat "$program.out"; fail "$program printed no line '$line'"; }
    done
    if [[ -z "$first" ]]; then
      first=$program.out
    else
      diff "$first" "$program.out" || fail "$program prints other rows than $(dirname "$first")"
    fi
  done
  echo "four programs ($tag) print the same $(wc -l <"$first") lines"
}

step "packages"
(cd "$build" && cpack -G DEB --config CPackConfig.cmake >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail cpack; }
debs=()
for p in "${packages[@]}"; do
  debs+=("$(ls "$build"/packages/"${p}_${version}"_*.deb)") || fail "no package $p $version"
done
for deb in "${debs[@]}"; do echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"; done

step "unpacked into a temporary prefix"
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$work/root"; done
prefix=$work/root/usr
cmake --install "$build" --prefix "$work/cmake-prefix" >/dev/null
diff <(cd "$work/cmake-prefix" && find . ! -type d | sort) <(cd "$prefix" && find . ! -type d | sort) ||
  fail "the packages do not hold what cmake --install installs"
libdir=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --variable=libdir autort)
server=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --variable=server nuva)
[[ -f "$server" ]] || fail "nuva.pc names $server, which is not there"

step "exports of libautort.so.1"
[[ "$(readelf -d "$libdir/libautort.so.1" | grep SONAME)" == *"[libautort.so.1]"* ]] || fail "no soname libautort.so.1"
"$here/check_exports.sh" "$libdir/libautort.so.1" "$prefix/include"

step "examples against the prefix, NUVA.dll in a temporary registry"
export AUTOMATION_REGISTRY=$work/registry.reg AUTOMATION_MACHINE_REGISTRY=$work/machine/registry.reg
"$prefix/bin/regsvr" "$server"
build_examples prefix "$prefix"
run_examples prefix

step "packages installed into this machine"
if ((EUID != 0)); then
  echo "skipped: not root"
  exit 0
fi
# One such test at a time on a machine: another checkout's test waits here.
exec 9>/run/lock/nuva-install-test.lock
flock -w 900 9 || fail "another install test holds /run/lock/nuva-install-test.lock"
if [[ -f "$mark" ]] && ! kill -0 "$(cat "$mark")" 2>/dev/null; then
  echo "purging what a killed run of this test left installed"
  machine_installed=1
  purge_machine
fi
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q ' installed'; then
    echo "skipped: $p is installed on this machine already; left as it is"
    exit 0
  fi
done
if [[ -e /var/lib/automation ]]; then
  echo "skipped: /var/lib/automation exists already; left as it is"
  exit 0
fi
machine_installed=1
echo $$ >"$mark"
for attempt in 1 2 3 4 5 6; do
  if dpkg -i "${debs[@]}" >"$work/dpkg.log" 2>&1; then break; fi
  grep -q 'lock' "$work/dpkg.log" && ((attempt < 6)) || { cat "$work/dpkg.log"; fail "dpkg -i"; }
  sleep 10  # the package manager is busy elsewhere
done
unset AUTOMATION_MACHINE_REGISTRY
export AUTOMATION_REGISTRY=$work/empty-user-registry.reg
regsvr --list >"$work/list.txt"
grep -q "NUVA.ODBCConnection .* /usr/.*/nuva/NUVA.dll" "$work/list.txt" || { cat "$work/list.txt"; fail "the postinst did not register NUVA.dll machine-wide"; }
build_examples machine ""
run_examples machine
step "the Python module from the packages"
python_out=$(/usr/bin/python3 -c "import automation
cn = automation.Dispatch('NUVA.ODBCConnection')
cn.TimeOut = 7
print(automation.__file__, cn.TimeOut)") || fail "the installed automation module cannot create NUVA.ODBCConnection"
[[ "$python_out" == "/usr/lib/python3."*"/dist-packages/automation/__init__.py 7" ]] ||
  fail "automation came from elsewhere: $python_out"

purge_machine
for p in "${packages[@]}"; do
  ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q ' installed' || fail "$p is still installed"
done
[[ ! -e /var/lib/automation ]] || fail "the purge left /var/lib/automation behind"
echo "installed, used and purged: ${packages[*]}"
