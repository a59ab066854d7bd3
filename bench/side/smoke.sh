#!/usr/bin/env bash
# The side-by-side readers on a small table, as a test: every reader must still run and read the
# same data (run.py stops on the first checksum that differs), on the SQLite file and on the
# PostgreSQL and MariaDB servers that scripts/test starts (a table of the test's own name there).
# No timing is judged. Needs the SQLite driver registered (ODBCSYSINI, NUVA_TEST_SQLITE_DRIVER),
# as scripts/test provides.
#
#   smoke.sh BIN-DIR REGSVR NUVA-DLL WORK-DIR
set -euo pipefail
bin=$1 regsvr=$2 dll=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
export AUTOMATION_REGISTRY="$work/registry.reg"
"$regsvr" "$dll" >/dev/null
exec /usr/bin/python3 "$(dirname "$0")/run.py" --bin "$bin" --work "$work" --quick --no-chart \
  --pg "${NUVA_TEST_PG_CONNSTR:-}" --mariadb "${NUVA_TEST_MARIADB_CONNSTR:-}" --table side_smoke \
  --driver "${NUVA_TEST_SQLITE_DRIVER:?run through scripts/test}"
