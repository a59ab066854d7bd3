# shellcheck shell=bash
# The two examples as a user builds them: each with its CMakeLists.txt (find_package) and with its
# pkg-config Makefile, out of tree; all four programs must print the same rows. Sourced by the
# install tests, which set $work and $driver and define fail.

# build_examples <examples-dir> <tag> : the four programs into $work/<tag>.
build_examples() {
  local from=$1 tag=$2 out=$work/$2 example
  for example in early_bound late_bound; do
    cmake -S "$from/$example" -B "$out/cmake-$example" -DCMAKE_BUILD_TYPE=Release >"$out.log" 2>&1 ||
      { cat "$out.log"; fail "cmake configure of $example ($tag)"; }
    cmake --build "$out/cmake-$example" >>"$out.log" 2>&1 || { cat "$out.log"; fail "cmake build of $example ($tag)"; }
    mkdir -p "$out/make-$example"
    cp "$from/$example"/{Makefile,*.c*} "$out/make-$example/"
    make -C "$out/make-$example" >>"$out.log" 2>&1 || { cat "$out.log"; fail "make of $example ($tag)"; }
  done
}

# run_examples <tag> : every program built for <tag>, each against a new database; all print the same.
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
