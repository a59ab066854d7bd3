#!/usr/bin/env bash
# NUVA as a Debian user gets it, on this machine (root only): the packages that scripts/package
# built are installed by the user's guide's own command, and the guide's blocks run against them
# (docs/*.md, tests/docs/guide_blocks.py); then both examples, as nuva-dev installs them, build
# against /usr and run with an empty user registry (the nuva package registered NUVA.dll
# machine-wide), NUVA.dll links no window library, the Python module is Debian's, Configure shows
# the dialog of nuva-dialog and fails with the package's name once it is removed, and every
# package is purged, the registry and the runtime's ldconfig entry with them.
#
# Whatever happens, nothing stays installed: the packages are purged on every way out, and a run
# that was killed outright leaves a mark with its process number, from which the next run purges.
# Exit 77 (skipped): not root, another run of this test in progress, or one of the packages (or
# the machine-wide registry) on this machine already, which is left as it is.
#
#   install_test.sh <source-dir> <packages-dir>
set -euo pipefail
source=$1 packages_dir=$2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
driver=${NUVA_TEST_SQLITE_DRIVER:?NUVA_TEST_SQLITE_DRIVER is not set: run the tests through scripts/test}
skip() {
  echo "skipped: $*"
  exit 77
}
fail() {
  printf 'install_test: FAILED: %s\n' "$*" >&2
  exit 1
}
step() { printf '== %s\n' "$*"; }
((EUID == 0)) || skip "not root"

# Every package built, the -dbgsym ones too: whatever the guide's command installs goes again.
packages=()
for deb in "$packages_dir"/*.deb; do packages+=("$(dpkg-deb -f "$deb" Package)"); done
((${#packages[@]})) || fail "no packages in $packages_dir (scripts/package makes them)"

lock=/run/lock/nuva-install-test.lock
mark=/run/lock/nuva-install-test.installed
exec 9>"$lock"
flock -n 9 || skip "another run of this test holds $lock"

work="$(mktemp -d "${TMPDIR:-/tmp}/nuva-install-XXXXXX")"
machine_installed=0
# dpkg refuses while another package manager holds its lock: wait for it, up to 10 minutes.
dpkg_waiting() {
  local attempt
  for attempt in $(seq 60); do
    if dpkg "$@" >"$work/dpkg.log" 2>&1; then return 0; fi
    grep -q 'lock' "$work/dpkg.log" || break
    sleep 10
  done
  cat "$work/dpkg.log" >&2
  return 1
}
purge_machine() {
  ((machine_installed)) || return 0
  machine_installed=0
  local installed=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qv '^not-installed$' && installed+=("$p")
  done
  if ((${#installed[@]})); then dpkg_waiting --purge "${installed[@]}" || echo "install_test: the purge failed" >&2; fi
  rm -f "$mark"
}
cleanup() {
  purge_machine
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

if [[ -f "$mark" ]] && ! kill -0 "$(cat "$mark")" 2>/dev/null; then
  echo "purging what a killed run of this test left installed"
  machine_installed=1
  purge_machine
fi
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qv '^not-installed$'; then
    skip "$p is on this machine already; left as it is"
  fi
done
[[ ! -e /var/lib/automation ]] || skip "/var/lib/automation exists already; left as it is"

step "the guide's blocks, its installation command first"
machine_installed=1
echo $$ >"$mark"
chapters=("$source/docs/guide.md")
for chapter in "$source"/docs/*.md; do [[ "$chapter" == */guide.md ]] || chapters+=("$chapter"); done
/usr/bin/python3 "$source/tests/docs/guide_blocks.py" --installed --install-from "$packages_dir" "${chapters[@]}"
for p in libautort1 libautort-dev autort-tools nuva nuva-dialog nuva-dev python3-automation; do
  dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed || fail "the guide's command did not install $p"
done

step "what the packages installed"
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
nuva_dll=/usr/lib/$triplet/nuva/NUVA.dll
loaded=$(ldd "$nuva_dll")
! grep -Ei 'fltk|libX|fontconfig|freetype|xcb' <<<"$loaded" || fail "NUVA.dll brings a window library"
echo "ldd NUVA.dll: $(wc -l <<<"$loaded") lines, no window library"
[[ "$(echo $(pkg-config --cflags --libs nuva))" == "-I/usr/include/nuva -lnuva_abi -lautort" ]] ||
  fail "pkg-config --cflags --libs nuva gives $(pkg-config --cflags --libs nuva), not the plain system paths"
[[ "$(pkg-config --variable=server nuva)" == "$nuva_dll" ]] || fail "nuva.pc names $(pkg-config --variable=server nuva)"
unset AUTOMATION_MACHINE_REGISTRY
export AUTOMATION_REGISTRY=$work/empty-user-registry.reg
regsvr --list >"$work/list.txt"
grep -q "NUVA.ODBCConnection .* $nuva_dll" "$work/list.txt" || { cat "$work/list.txt"; fail "nuva did not register NUVA.dll machine-wide"; }

step "the examples of nuva-dev, built against /usr"
# shellcheck source=examples.sh
source "$here/examples.sh"
unset PKG_CONFIG_PATH CMAKE_PREFIX_PATH LD_LIBRARY_PATH
build_examples /usr/share/doc/nuva-dev/examples machine
for program in "$work"/machine/{cmake,make}-{early,late}_bound/*_bound; do
  ! readelf -d "$program" | grep -q 'RPATH\|RUNPATH' || fail "$program carries a run path"
done
run_examples machine

step "the Python module"
python_out=$(/usr/bin/python3 -c "import automation
cn = automation.Dispatch('NUVA.ODBCConnection')
cn.TimeOut = 7
print(automation.__file__, cn.TimeOut)") || fail "the installed automation module cannot create NUVA.ODBCConnection"
[[ "$python_out" == "/usr/lib/python3/dist-packages/automation/__init__.py 7" ]] ||
  fail "automation came from elsewhere: $python_out"

step "Configure with nuva-dialog, then without it"
[[ -n "${DISPLAY:-}" ]] || fail "no DISPLAY: run the tests through scripts/test"
configure='import automation
cn = automation.Dispatch("NUVA.ODBCConnection")
try:
    cn.Configure()
    print("Server:", cn.Server)
except automation.Error as e:
    print(e)'
/usr/bin/python3 -c "$configure" >"$work/configure.out" 2>&1 &
shown=$!
# The user: types a server name into the first box (its text selected) and presses Alt+O.
timeout 60 xdotool search --sync --onlyvisible --name '^Tavelin Configurator$' windowfocus --sync \
  type --delay 20 from-the-dialog || { kill "$shown" 2>/dev/null; cat "$work/configure.out"; fail "no dialog came up"; }
xdotool key alt+o
wait "$shown" || true
grep -qx 'Server: from-the-dialog' "$work/configure.out" || { cat "$work/configure.out"; fail "Configure did not take the dialog's text"; }
dialog=(nuva-dialog)
dpkg-query -W -f='${db:Status-Status}' nuva-dialog-dbgsym 2>/dev/null | grep -qx installed && dialog+=(nuva-dialog-dbgsym)
dpkg_waiting --remove "${dialog[@]}" || fail "dpkg --remove ${dialog[*]}"
/usr/bin/python3 -c "$configure" >"$work/configure.out" 2>&1
grep -q '0x80040203 .*install the package nuva-dialog' "$work/configure.out" ||
  { cat "$work/configure.out"; fail "Configure without nuva-dialog did not name the package"; }
cat "$work/configure.out"

step "purged"
purge_machine
for p in "${packages[@]}"; do
  ! dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qv '^not-installed$' || fail "$p is still on the machine"
done
[[ ! -e /var/lib/automation ]] || fail "the purge left /var/lib/automation behind"
! ldconfig -p | grep -q libautort || fail "libautort is still in the linker's cache"
echo "installed, used and purged: ${packages[*]}"
