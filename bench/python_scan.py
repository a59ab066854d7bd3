#!/usr/bin/env python3
"""A scan of 100,000 rows x 5 columns of one SQLite file from Python: through NUVA (the automation
module: members by name, those without arguments through the vtable) beside pyodbc (Debian's
python3-pyodbc), every value read, the two checked against one checksum. Runs alternate; the
medians of wall and CPU time and of each round's ratio are printed.

    scripts/bench NONE && python3 bench/python_scan.py [BUILD-DIR] [--rows N] [--runs N] [--only READER]

BUILD-DIR (default build/release, made by scripts/bench) holds NUVA.dll, regsvr and the automation
package. NUVA.dll is registered in a private registry; the SQLite ODBC driver is registered as
SQLite3 in a private odbcinst.ini unless ODBCSYSINI is set already.
"""

import argparse
import os
import random
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
QUERY = "SELECT id, amount, code, note, maybe FROM t"


def make_database(path, rows):
    """INTEGER, REAL, VARCHAR(20), VARCHAR(100), INTEGER with 10% NULL."""
    rng = random.Random(7)
    db = sqlite3.connect(path)
    db.execute("CREATE TABLE t (id INTEGER, amount REAL, code VARCHAR(20), note VARCHAR(100), maybe INTEGER)")
    db.executemany("INSERT INTO t VALUES (?, ?, ?, ?, ?)",
                   ((i, rng.uniform(-1e6, 1e6), f"code-{i % 9973}", "note " * rng.randint(1, 19),
                     None if rng.random() < 0.1 else rng.randint(-10**6, 10**6)) for i in range(rows)))
    db.commit()
    db.close()


def checksum(values):
    total = 0.0
    for v in values:
        if isinstance(v, str):
            total += len(v)
        elif v is not None:
            total += v
    return total


def scan_nuva(automation, connect):
    cn = automation.Dispatch("NUVA.ODBCConnection")
    cn.ConnectionStr = connect
    cn.DoConnection()
    ds = cn.OpenDataSet(QUERY)
    columns = list(ds.Columns)
    total = 0.0
    while not ds.EOF:
        total += checksum([c.Value for c in columns])
        ds.MoveNext()
    ds.CloseStmt()
    cn.CloseConnection()
    return total


def scan_pyodbc(pyodbc, connect):
    cn = pyodbc.connect(connect)
    cursor = cn.cursor()
    cursor.execute(QUERY)
    total = 0.0
    for row in cursor:
        total += checksum(row)
    cn.close()
    return total


def sqlite_driver():
    out = subprocess.run(["dpkg", "-L", "libsqliteodbc"], capture_output=True, text=True).stdout
    return next(line for line in out.splitlines() if line.endswith("/libsqlite3odbc.so"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--rows", type=int, default=100_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", choices=("nuva", "pyodbc"),
                        help="run one reader alone (for a profiler); no ratio is printed")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="nuva-python-scan-") as work:
        return run(args, work)


def run(args, work):
    if "ODBCSYSINI" not in os.environ:
        with open(os.path.join(work, "odbcinst.ini"), "w") as f:
            f.write(f"[SQLite3]\nDriver = {sqlite_driver()}\n")
        open(os.path.join(work, "odbc.ini"), "w").close()
        os.environ["ODBCSYSINI"] = work
        os.environ["ODBCINI"] = os.path.join(work, "odbc.ini")
    os.environ["AUTOMATION_REGISTRY"] = os.path.join(work, "registry.reg")
    subprocess.run([os.path.join(args.build, "bin", "regsvr"), os.path.join(args.build, "lib", "NUVA.dll")],
                   check=True, capture_output=True)
    sys.path.insert(0, os.path.join(args.build, "python"))
    import automation
    import pyodbc

    database = os.path.join(work, "scan.db")
    make_database(database, args.rows)
    connect = f"DRIVER=SQLite3;Database={database}"

    readers = [("nuva", scan_nuva, automation), ("pyodbc", scan_pyodbc, pyodbc)]
    if args.only:
        readers = [r for r in readers if r[0] == args.only]
    times = {"nuva": [], "pyodbc": []}  # (wall, cpu) seconds of each run
    sums = {}
    for _ in range(args.runs):
        for name, scan, module in readers:
            wall, cpu = time.perf_counter(), time.process_time()
            sums[name] = scan(module, connect)
            times[name].append((time.perf_counter() - wall, time.process_time() - cpu))
    if args.only:
        median = statistics.median(w for w, _ in times[args.only])
        print(f"python_scan: {args.only} alone, {args.rows:,} rows: {median * 1000:.1f} ms median of {args.runs}")
        return 0
    if abs(sums["nuva"] - sums["pyodbc"]) > 1e-6 * max(1.0, abs(sums["pyodbc"])):
        print(f"python_scan: the checksums differ: NUVA {sums['nuva']!r}, pyodbc {sums['pyodbc']!r}", file=sys.stderr)
        return 1
    # The ratio of each round (a NUVA run and the pyodbc run after it), then the median of those: a
    # round sees one state of a busy machine, so its ratio holds when the machine's speed drifts.
    print(f"python_scan: {args.rows:,} rows x 5 columns, SQLite, {args.runs} alternating rounds, medians")
    for kind, k in (("wall", 0), ("cpu", 1)):
        nuva = statistics.median(t[k] for t in times["nuva"])
        odbc = statistics.median(t[k] for t in times["pyodbc"])
        ratio = statistics.median(n[k] / o[k] for n, o in zip(times["nuva"], times["pyodbc"]))
        print(f"  {kind:4}  NUVA (automation) {nuva * 1000:7.1f} ms {nuva / args.rows * 1e6:5.2f} us/row   "
              f"pyodbc {odbc * 1000:7.1f} ms {odbc / args.rows * 1e6:5.2f} us/row   ratio {ratio:5.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
