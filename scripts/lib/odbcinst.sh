# shellcheck shell=bash
# Helpers to register ODBC drivers in a private odbcinst.ini (sourced by test-env.sh and demo).

# nuva_odbc_driver_path FILE PACKAGE: absolute path of a driver library, or fails.
nuva_odbc_driver_path() {
  local file=$1 pkg=$2 path="" arch dir
  path="$(dpkg -L "$pkg" 2>/dev/null | grep -m1 "/${file}\$" || true)"
  if [[ -z "$path" || ! -e "$path" ]]; then
    arch="$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch 2>/dev/null || true)"
    for dir in ${arch:+/usr/lib/$arch/odbc} /usr/lib/*/odbc /usr/lib/odbc /usr/local/lib/odbc; do
      if [[ -e "$dir/$file" ]]; then path="$dir/$file"; break; fi
    done
  fi
  if [[ -z "$path" || ! -e "$path" ]]; then
    echo "odbcinst: driver $file (Debian package $pkg) not found; run scripts/setup" >&2
    return 1
  fi
  printf '%s\n' "$path"
}

# nuva_write_odbcinst FOLDER NAME=FILE:PACKAGE...: writes FOLDER/odbcinst.ini and an empty
# FOLDER/odbc.ini, registering each driver NAME with the library FILE of PACKAGE.
nuva_write_odbcinst() {
  local folder=$1 spec name file pkg path
  shift
  mkdir -p "$folder" || return 1
  {
    printf '[ODBC]\nTrace = No\n'
    for spec in "$@"; do
      name=${spec%%=*}
      file=${spec#*=}; file=${file%%:*}
      pkg=${spec##*:}
      path="$(nuva_odbc_driver_path "$file" "$pkg")" || return 1
      # Drivers stay loaded, so that leak reports can still name their libraries.
      printf '\n[%s]\nDescription = %s ODBC driver\nDriver = %s\nDontDLClose = 1\n' \
        "$name" "$name" "$path"
    done
  } >"$folder/odbcinst.ini.new" || return 1
  mv -f "$folder/odbcinst.ini.new" "$folder/odbcinst.ini" && : >"$folder/odbc.ini"
}
