#!/usr/bin/env bash
# shellcheck shell=bash
# Private servers for the tests: a PostgreSQL cluster, a MariaDB instance and an Xvfb display,
# all in one temporary folder, on loopback and free ports, plus an odbcinst.ini for the drivers.
#
#   source scripts/test-env.sh      # starts everything; stops it when the shell exits
#   nuva_test_env_stop              # stops it earlier
#   scripts/test-env.sh CMD ARGS    # runs one command with the servers up
#
# As root the servers run as the unprivileged user nuvatest (created when missing).

# Only bash can read what follows; another shell stops here with a message, not a syntax error.
if [ -z "${BASH_VERSION:-}" ]; then
  echo "test-env: needs bash: run it as scripts/test-env.sh, or source it from bash" >&2
  return 1 2>/dev/null || exit 1
fi

_NUVA_ENV_SCRIPTS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=lib/odbcinst.sh
source "$_NUVA_ENV_SCRIPTS/lib/odbcinst.sh"

_NUVA_SERVER_USER=nuvatest
_NUVA_START_WAIT=60 # seconds a server may take to accept connections
_NUVA_STOP_WAIT=30  # seconds a server may take to stop before it is killed

_nuva_log() { printf 'test-env: %s\n' "$*" >&2; }
_nuva_fail() {
  printf 'test-env: ERROR: %s\n' "$*" >&2
  return 1
}
# Last lines of a server's log, shown when it does not come up.
_nuva_show_log() {
  local f
  for f in "$@"; do
    [[ -s "$f" ]] || continue
    printf -- '----- %s -----\n' "$f" >&2
    tail -n 60 "$f" >&2
  done
}

_nuva_alive() {
  local pid=$1 state
  [[ -n "$pid" && -r /proc/$pid/stat ]] || return 1
  state="$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" || return 1
  [[ -n "$state" && "$state" != Z && "$state" != X ]]
}

# Prefix that runs a command as the server user (empty when not root).
# _nuva_await_ready PID COMMAND...: gives the server PID up to _NUVA_START_WAIT seconds to make
# COMMAND succeed; fails at once when the server dies.
_nuva_await_ready() {
  local pid=$1 waited
  shift
  for ((waited = 0; waited < _NUVA_START_WAIT * 5; waited++)); do
    _nuva_alive "$pid" || return 1
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  _nuva_alive "$pid" && "$@" >/dev/null 2>&1
}

_nuva_user_prefix() {
  _NUVA_PFX=()
  ((EUID == 0)) || return 0
  if ! getent passwd "$_NUVA_SERVER_USER" >/dev/null; then
    useradd --system --user-group --no-create-home --home-dir /nonexistent \
      --shell /usr/sbin/nologin "$_NUVA_SERVER_USER" ||
      { _nuva_fail "could not create the user $_NUVA_SERVER_USER"; return 1; }
  fi
  local uid gid
  uid="$(id -u "$_NUVA_SERVER_USER")" && gid="$(id -g "$_NUVA_SERVER_USER")" || return 1
  _NUVA_PFX=(env HOME="$NUVA_TEST_ENV_DIR" setpriv --reuid="$uid" --regid="$gid" --init-groups --)
}

_nuva_port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Sets _NUVA_PORT to a port nobody listens on, below the kernel's ephemeral range.
_nuva_pick_port() {
  local i p
  for ((i = 0; i < 500; i++)); do
    p=$((10000 + (RANDOM * 32768 + RANDOM) % 22000))
    [[ " ${_NUVA_PORTS_TAKEN:-} " == *" $p "* ]] && continue
    if ! _nuva_port_in_use "$p"; then
      _NUVA_PORTS_TAKEN="${_NUVA_PORTS_TAKEN:-} $p"
      _NUVA_PORT=$p
      return 0
    fi
  done
  _nuva_fail "no free loopback port found"
}

_nuva_password() { printf 'Nv%s%s%s' "$RANDOM" "$RANDOM" "$RANDOM"; }

_nuva_pg_start() {
  local d="$NUVA_TEST_ENV_DIR/pg" bin locale_opt=(--no-locale) pid
  bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)"
  [[ -n "$bin" && -x "$bin/initdb" && -x "$bin/postgres" ]] ||
    { _nuva_fail "PostgreSQL server not found under /usr/lib/postgresql; run scripts/setup"; return 1; }
  locale -a 2>/dev/null | grep -qix 'c.utf-\?8' && locale_opt=(--locale=C.UTF-8)

  mkdir -p "$d" && _nuva_password >"$d/admin.pw" && chown -R "${_NUVA_OWNER}" "$d" || return 1
  if ! "${_NUVA_PFX[@]}" "$bin/initdb" -D "$d/data" -U nuva_admin --pwfile="$d/admin.pw" \
    --auth-local=trust --auth-host=scram-sha-256 --encoding=UTF8 "${locale_opt[@]}" \
    </dev/null >"$d/initdb.log" 2>&1; then
    _nuva_show_log "$d/initdb.log"
    _nuva_fail "initdb failed"
    return 1
  fi

  for _ in 1 2 3 4 5; do
    _nuva_pick_port || return 1
    cat >>"$d/data/postgresql.conf" <<EOF
# test-env
listen_addresses = '127.0.0.1'
port = $_NUVA_PORT
unix_socket_directories = '$d'
max_connections = 200
fsync = off
synchronous_commit = off
full_page_writes = off
logging_collector = off
EOF
    : >"$d/server.log"
    chown "${_NUVA_OWNER}" "$d/server.log"
    (
      "${_NUVA_PFX[@]}" "$bin/postgres" -D "$d/data" </dev/null >>"$d/server.log" 2>&1 &
      echo $! >"$d/server.pid"
    )
    pid="$(cat "$d/server.pid")"
    _NUVA_PG_PID=$pid
    _nuva_await_ready "$pid" "$bin/pg_isready" -q -h 127.0.0.1 -p "$_NUVA_PORT" -t 1 && break
    if ! _nuva_alive "$pid" && grep -q 'could not bind\|already in use' "$d/server.log"; then
      _nuva_log "PostgreSQL: port $_NUVA_PORT was taken, trying another"
      continue
    fi
    _nuva_show_log "$d/server.log"
    _nuva_fail "PostgreSQL did not accept connections on 127.0.0.1:$_NUVA_PORT within ${_NUVA_START_WAIT}s"
    return 1
  done
  _nuva_alive "$pid" || { _nuva_show_log "$d/server.log"; _nuva_fail "PostgreSQL did not start"; return 1; }

  local pw
  pw="$(_nuva_password)"
  if ! "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$d" -p "$_NUVA_PORT" -U nuva_admin -d postgres \
    >"$d/setup.log" 2>&1 <<EOF; then
CREATE ROLE nuva LOGIN PASSWORD '$pw';
CREATE DATABASE nuva OWNER nuva ENCODING 'UTF8' TEMPLATE template0;
EOF
    _nuva_show_log "$d/setup.log" "$d/server.log"
    _nuva_fail "could not create the PostgreSQL user and database"
    return 1
  fi
  if ! PGPASSWORD="$pw" "$bin/psql" -X -q -At -h 127.0.0.1 -p "$_NUVA_PORT" -U nuva -d nuva \
    -c 'SELECT 1' </dev/null >"$d/check.log" 2>&1; then
    _nuva_show_log "$d/check.log" "$d/server.log"
    _nuva_fail "PostgreSQL refused the password login of the test user"
    return 1
  fi

  export NUVA_TEST_PG_SERVER=127.0.0.1
  export NUVA_TEST_PG_PORT=$_NUVA_PORT
  export NUVA_TEST_PG_DATABASE=nuva
  export NUVA_TEST_PG_UID=nuva
  export NUVA_TEST_PG_PWD=$pw
  export NUVA_TEST_PG_CONNSTR="DRIVER=PostgreSQL;Server=127.0.0.1;Port=$_NUVA_PORT;Database=nuva;UID=nuva;PWD=$pw"
}

_nuva_mariadb_start() {
  local d="$NUVA_TEST_ENV_DIR/mariadb" server install admin client pid
  server="$(command -v mariadbd || command -v mysqld || ls /usr/sbin/mariadbd 2>/dev/null || true)"
  install="$(command -v mariadb-install-db || command -v mysql_install_db || true)"
  admin="$(command -v mariadb-admin || command -v mysqladmin || true)"
  client="$(command -v mariadb || command -v mysql || true)"
  [[ -n "$server" && -n "$install" && -n "$admin" && -n "$client" ]] ||
    { _nuva_fail "MariaDB server or client not found; run scripts/setup"; return 1; }

  mkdir -p "$d/data" "$d/tmp" && chown -R "${_NUVA_OWNER}" "$d" || return 1
  if ! "${_NUVA_PFX[@]}" "$install" --no-defaults --datadir="$d/data" --tmpdir="$d/tmp" \
    --auth-root-authentication-method=normal --skip-test-db --skip-name-resolve \
    </dev/null >"$d/install.log" 2>&1; then
    _nuva_show_log "$d/install.log"
    _nuva_fail "mariadb-install-db failed"
    return 1
  fi

  local sock="$d/mysqld.sock"
  for _ in 1 2 3 4 5; do
    _nuva_pick_port || return 1
    : >"$d/error.log"
    chown "${_NUVA_OWNER}" "$d/error.log"
    (
      "${_NUVA_PFX[@]}" "$server" --no-defaults --datadir="$d/data" --tmpdir="$d/tmp" \
        --socket="$sock" --pid-file="$d/mysqld.pid" --log-error="$d/error.log" \
        --port="$_NUVA_PORT" --bind-address=127.0.0.1 --skip-name-resolve \
        --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci \
        --max-connections=300 --innodb-buffer-pool-size=64M --innodb-flush-log-at-trx-commit=0 \
        --skip-log-bin </dev/null >>"$d/error.log" 2>&1 &
      echo $! >"$d/server.pid"
    )
    pid="$(cat "$d/server.pid")"
    _NUVA_MARIADB_PID=$pid
    _nuva_await_ready "$pid" "$admin" --no-defaults --socket="$sock" -u root --connect-timeout=1 ping && break
    if ! _nuva_alive "$pid" && grep -qi 'bind on tcp/ip port\|already in use' "$d/error.log"; then
      _nuva_log "MariaDB: port $_NUVA_PORT was taken, trying another"
      continue
    fi
    _nuva_show_log "$d/error.log"
    _nuva_fail "MariaDB did not accept connections on 127.0.0.1:$_NUVA_PORT within ${_NUVA_START_WAIT}s"
    return 1
  done
  _nuva_alive "$pid" || { _nuva_show_log "$d/error.log"; _nuva_fail "MariaDB did not start"; return 1; }

  local pw
  pw="$(_nuva_password)"
  if ! "$client" --no-defaults --socket="$sock" -u root >"$d/setup.log" 2>&1 <<EOF; then
DELETE FROM mysql.global_priv WHERE User = '';
FLUSH PRIVILEGES;
CREATE DATABASE nuva CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
CREATE USER 'nuva'@'%' IDENTIFIED BY '$pw';
CREATE USER 'nuva'@'localhost' IDENTIFIED BY '$pw';
GRANT ALL PRIVILEGES ON nuva.* TO 'nuva'@'%';
GRANT ALL PRIVILEGES ON nuva.* TO 'nuva'@'localhost';
EOF
    _nuva_show_log "$d/setup.log" "$d/error.log"
    _nuva_fail "could not create the MariaDB user and database"
    return 1
  fi
  if ! "$client" --no-defaults --protocol=TCP -h 127.0.0.1 -P "$_NUVA_PORT" -u nuva -p"$pw" nuva \
    -e 'SELECT 1' </dev/null >"$d/check.log" 2>&1; then
    _nuva_show_log "$d/check.log" "$d/error.log"
    _nuva_fail "MariaDB refused the password login of the test user"
    return 1
  fi

  export NUVA_TEST_MARIADB_SERVER=127.0.0.1
  export NUVA_TEST_MARIADB_PORT=$_NUVA_PORT
  export NUVA_TEST_MARIADB_DATABASE=nuva
  export NUVA_TEST_MARIADB_UID=nuva
  export NUVA_TEST_MARIADB_PWD=$pw
  export NUVA_TEST_MARIADB_CONNSTR="DRIVER=MariaDB;Server=127.0.0.1;Port=$_NUVA_PORT;Database=nuva;UID=nuva;PWD=$pw;CHARSET=utf8mb4"
}

_nuva_xvfb_start() {
  local d="$NUVA_TEST_ENV_DIR/x" pid waited display=""
  command -v Xvfb >/dev/null || { _nuva_fail "Xvfb not found; run scripts/setup"; return 1; }
  mkdir -p "$d" && chown "${_NUVA_OWNER}" "$d" || return 1
  if ((EUID == 0)) && [[ ! -d /tmp/.X11-unix ]]; then
    mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix
  fi
  : >"$d/display"
  (
    "${_NUVA_PFX[@]}" Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
      3>"$d/display" </dev/null >"$d/xvfb.log" 2>&1 &
    echo $! >"$d/server.pid"
  )
  pid="$(cat "$d/server.pid")"
  _NUVA_XVFB_PID=$pid
  for ((waited = 0; waited < _NUVA_START_WAIT * 5; waited++)); do
    display="$(head -n1 "$d/display" 2>/dev/null | tr -dc 0-9)"
    [[ -n "$display" ]] && break
    _nuva_alive "$pid" || break
    sleep 0.2
  done
  if [[ -z "$display" ]] || ! _nuva_alive "$pid"; then
    _nuva_show_log "$d/xvfb.log"
    _nuva_fail "Xvfb did not start"
    return 1
  fi
  if command -v xdpyinfo >/dev/null && ! xdpyinfo -display ":$display" >/dev/null 2>"$d/check.log"; then
    _nuva_show_log "$d/check.log" "$d/xvfb.log"
    _nuva_fail "Xvfb on :$display refused a client"
    return 1
  fi
  export DISPLAY=":$display"
}

# Checks each driver through the driver manager, as the tests will use it.
_nuva_odbc_check() {
  command -v isql >/dev/null || return 0
  local name connstr out
  for name in PG MARIADB; do
    connstr="NUVA_TEST_${name}_CONNSTR"
    if ! out="$(echo 'SELECT 1' | isql -b -k "${!connstr}" 2>&1)"; then
      printf '%s\n' "$out" >&2
      _nuva_fail "isql could not connect through the $name driver"
      return 1
    fi
  done
  if ! out="$(echo 'SELECT 1;' | isql -b -k "DRIVER=SQLite3;Database=$NUVA_TEST_ENV_DIR/check.db" 2>&1)"; then
    printf '%s\n' "$out" >&2
    _nuva_fail "isql could not open a database through the SQLite3 driver"
    return 1
  fi
  rm -f "$NUVA_TEST_ENV_DIR/check.db"
}

# Ends the servers and removes the folder; used by the stop function and by the watchdog.
_nuva_kill_all() {
  local dir=$1 pids=() pid i
  shift
  for pid in "$@"; do _nuva_alive "$pid" && pids+=("$pid"); done
  # Fast shutdown for PostgreSQL (SIGINT), orderly for MariaDB and Xvfb (SIGTERM).
  [[ -n "${_NUVA_PG_PID:-}" ]] && _nuva_alive "$_NUVA_PG_PID" && kill -INT "$_NUVA_PG_PID" 2>/dev/null
  for pid in "${pids[@]}"; do
    [[ "$pid" == "${_NUVA_PG_PID:-}" ]] || kill -TERM "$pid" 2>/dev/null
  done
  for ((i = 0; i < _NUVA_STOP_WAIT * 10; i++)); do
    local left=0
    for pid in "${pids[@]}"; do _nuva_alive "$pid" && left=1; done
    ((left)) || break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do
    if _nuva_alive "$pid"; then
      _nuva_log "process $pid did not stop in ${_NUVA_STOP_WAIT}s; killing it"
      kill -KILL "$pid" 2>/dev/null
    fi
  done
  [[ -n "$dir" && -d "$dir" ]] && rm -rf "$dir"
  return 0
}

# The caller's own values of the variables we override come back on stop.
_nuva_save_vars() {
  local v
  _NUVA_SAVED=()
  for v in "$@"; do
    if [[ -v $v ]]; then _NUVA_SAVED+=("$v=${!v}"); else _NUVA_SAVED+=("$v"); fi
  done
}
_nuva_restore_vars() {
  local entry
  for entry in ${_NUVA_SAVED[@]+"${_NUVA_SAVED[@]}"}; do
    if [[ "$entry" == *=* ]]; then export "${entry%%=*}=${entry#*=}"; else unset "$entry"; fi
  done
  _NUVA_SAVED=()
}

nuva_test_env_stop() {
  local dir="${NUVA_TEST_ENV_DIR:-}"
  if [[ -n "${_NUVA_WATCHDOG_PID:-}" ]]; then
    kill -TERM "$_NUVA_WATCHDOG_PID" 2>/dev/null
    _NUVA_WATCHDOG_PID=""
  fi
  if [[ -n "$dir" ]]; then
    _nuva_kill_all "$dir" ${_NUVA_XVFB_PID:-} ${_NUVA_MARIADB_PID:-} ${_NUVA_PG_PID:-}
  fi
  if [[ -n "${_NUVA_TRAPS:-}" ]]; then
    trap - EXIT INT TERM HUP
    _NUVA_TRAPS=""
  fi
  unset NUVA_TEST_ENV_DIR NUVA_TEST_SQLITE_DRIVER \
    NUVA_TEST_PG_CONNSTR NUVA_TEST_PG_SERVER NUVA_TEST_PG_PORT NUVA_TEST_PG_DATABASE \
    NUVA_TEST_PG_UID NUVA_TEST_PG_PWD NUVA_TEST_MARIADB_CONNSTR NUVA_TEST_MARIADB_SERVER \
    NUVA_TEST_MARIADB_PORT NUVA_TEST_MARIADB_DATABASE NUVA_TEST_MARIADB_UID NUVA_TEST_MARIADB_PWD
  _nuva_restore_vars
  _NUVA_PG_PID="" _NUVA_MARIADB_PID="" _NUVA_XVFB_PID="" _NUVA_PORTS_TAKEN=""
  return 0
}

_nuva_on_signal() {
  local sig=$1
  nuva_test_env_stop
  trap - "$sig"
  kill -s "$sig" $$
}

_nuva_test_env_start() {
  if [[ -n "${NUVA_TEST_ENV_DIR:-}" && -d "${NUVA_TEST_ENV_DIR}" && -n "${_NUVA_PG_PID:-}" ]]; then
    _nuva_log "already running in $NUVA_TEST_ENV_DIR"
    return 0
  fi
  local base="${TMPDIR:-/tmp}"
  # Unix socket paths are short, and the server user must reach the folder.
  if ((${#base} > 40)) || ((EUID == 0)) || [[ ! -d "$base" || ! -w "$base" ]]; then base=/tmp; fi
  NUVA_TEST_ENV_DIR="$(mktemp -d "$base/nuva-test.XXXXXX")" ||
    { _nuva_fail "mktemp failed"; return 1; }
  export NUVA_TEST_ENV_DIR

  # Stop everything however the caller ends; an interactive shell keeps Ctrl-C for itself.
  trap nuva_test_env_stop EXIT
  if [[ $- != *i* ]]; then
    trap '_nuva_on_signal INT' INT
    trap '_nuva_on_signal TERM' TERM
    trap '_nuva_on_signal HUP' HUP
  fi
  _NUVA_TRAPS=1

  _nuva_user_prefix || return 1
  if ((EUID == 0)); then
    _NUVA_OWNER="$_NUVA_SERVER_USER:$(id -gn "$_NUVA_SERVER_USER")"
  else
    _NUVA_OWNER="$(id -u):$(id -g)"
  fi
  chown "$_NUVA_OWNER" "$NUVA_TEST_ENV_DIR" && chmod 700 "$NUVA_TEST_ENV_DIR" || return 1
  if ((EUID == 0)) && ! "${_NUVA_PFX[@]}" test -w "$NUVA_TEST_ENV_DIR"; then
    _nuva_fail "$_NUVA_SERVER_USER cannot write to $NUVA_TEST_ENV_DIR"
    return 1
  fi

  _nuva_save_vars ODBCSYSINI ODBCINI XDG_DATA_HOME AUTOMATION_MACHINE_REGISTRY DISPLAY
  nuva_write_odbcinst "$NUVA_TEST_ENV_DIR/odbc" \
    "SQLite3=libsqlite3odbc.so:libsqliteodbc" \
    "PostgreSQL=psqlodbcw.so:odbc-postgresql" \
    "MariaDB=libmaodbc.so:odbc-mariadb" \
    "SQL Server=psqlodbcw.so:odbc-postgresql" || return 1
  export ODBCSYSINI="$NUVA_TEST_ENV_DIR/odbc"
  export ODBCINI="$NUVA_TEST_ENV_DIR/odbc/odbc.ini"
  export NUVA_TEST_SQLITE_DRIVER=SQLite3
  # Whatever a test registers without naming its own registry stays in this folder.
  export XDG_DATA_HOME="$NUVA_TEST_ENV_DIR/data"
  mkdir -p "$XDG_DATA_HOME" || return 1
  # And no test sees what this machine has registered machine-wide.
  export AUTOMATION_MACHINE_REGISTRY="$NUVA_TEST_ENV_DIR/machine/registry.reg"

  # Each start reports its own failure with the server's log.
  _nuva_pg_start || return 1
  _nuva_mariadb_start || return 1
  _nuva_xvfb_start || return 1
  _nuva_odbc_check || return 1

  # Should the caller be killed outright, the servers still go.
  local parent=$$ dir=$NUVA_TEST_ENV_DIR pid_list="$_NUVA_XVFB_PID $_NUVA_MARIADB_PID $_NUVA_PG_PID"
  (
    trap - EXIT INT TERM HUP
    trap 'kill $! 2>/dev/null; exit 0' TERM
    while kill -0 "$parent" 2>/dev/null; do sleep 1 & wait $!; done
    # shellcheck disable=SC2086
    _nuva_kill_all "$dir" $pid_list
  ) </dev/null >/dev/null 2>&1 &
  _NUVA_WATCHDOG_PID=$!
  disown "$_NUVA_WATCHDOG_PID" 2>/dev/null

  _nuva_log "PostgreSQL 127.0.0.1:$NUVA_TEST_PG_PORT, MariaDB 127.0.0.1:$NUVA_TEST_MARIADB_PORT, DISPLAY=$DISPLAY, folder $NUVA_TEST_ENV_DIR"
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  # Run as a program: start, run the command (or a shell), stop.
  set -uo pipefail
  _nuva_test_env_start || { nuva_test_env_stop; exit 1; }
  if (($#)); then "$@"; else "${SHELL:-bash}"; fi
  exit $?
else
  _nuva_test_env_start || { nuva_test_env_stop; return 1; }
fi
