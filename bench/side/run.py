#!/usr/bin/python3
"""Side by side: NUVA beside the readers its users would pick instead, each a whole process.

Generates one SQLite file (and, given a PostgreSQL connection string, one server table) of the
table in table_rows.h, then runs every client in turns, round after round, so that a drift of the
machine's speed reaches all of them alike. Every client must print the same checksum line. For
each client: the median wall time, the median of its per-round ratio to the typed plain ODBC loop
of the same round, its peak RSS, and (SQLite) the instructions per row that callgrind counts as
the difference of two runs of different sizes (startup and connect cancel out).

Run by scripts/bench, which builds the clients and sets ODBCSYSINI and AUTOMATION_REGISTRY."""
import argparse
import datetime
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PEER = "odbc-typed"
CYCLE_PEER = "cycle-odbc"
# Readers that lose the trailing blanks of text (SOCI's vectors of strings right-trim every value):
# their numbers must agree, their text cannot.
TRIMS_TEXT = {"soci-bulk"}
# The data sources besides the SQLite file: (key, title, option) of each server.
SERVERS = (("pg", "PostgreSQL", "pg"), ("mariadb", "MariaDB", "mariadb"))


def query(table, rows=None):
    """The scan of every reader; with rows, of the first rows only (callgrind on a server)."""
    where = f" WHERE id <= {rows}" if rows else ""
    return f"SELECT id, r, s, l, n FROM {table}{where} ORDER BY id"


def one_row(table):
    return f"SELECT id, r, s, l, n FROM {table} WHERE id = 1"


def clients(bin_dir, connection, sqlite_file, sql, pyodbc=True):
    """(key, label, argv) of every scan client; sqlite_file None for a server."""
    py = [sys.executable, os.path.join(HERE, "scan_pyodbc.py"), connection, sql]
    odbc = f"{bin_dir}/bench_side_odbc"
    soci = f"{bin_dir}/bench_side_soci"
    nuva = f"{bin_dir}/bench_side_nuva"
    out = []
    if sqlite_file:
        out.append(("sqlite-api", "SQLite C API (the floor)", [f"{bin_dir}/bench_side_sqlite", sqlite_file, sql]))
    out += [
        ("odbc-typed", "plain ODBC, typed reads", [odbc, "typed", connection, sql]),
        ("odbc-char", "plain ODBC, every value SQL_C_CHAR", [odbc, "char", connection, sql]),
        ("odbc-bound", "plain ODBC, bound columns, one row a fetch", [odbc, "bound", connection, sql]),
        ("odbc-array", "plain ODBC, bound columns, 100-row arrays", [odbc, "array", connection, sql, "100"]),
        ("soci-row", "SOCI (ODBC), into() one row a fetch", [soci, "row", connection, sql]),
        ("soci-bulk", "SOCI (ODBC), into() 100-row vectors, text trimmed", [soci, "bulk", connection, sql]),
        ("pyodbc", "pyodbc, cursor iteration", py) if pyodbc else None,
        ("nuva-early", "NUVA early-bound, columns held", [nuva, "early", connection, sql]),
        ("nuva-item", "NUVA early-bound, Columns.Item(i).Value", [nuva, "item", connection, sql]),
        ("nuva-late", "NUVA late-bound, Invoke", [nuva, "late", connection, sql]),
    ]
    return [c for c in out if c]


def cycle_clients(bin_dir, connection, sql, cycles):
    n = str(cycles)
    return [
        ("cycle-odbc", "plain ODBC", [f"{bin_dir}/bench_side_odbc", "cycle", connection, sql, n]),
        ("cycle-new", "NUVA, new object each cycle", [f"{bin_dir}/bench_side_connect", "new", connection, sql, n]),
        ("cycle-reused", "NUVA, one object reused", [f"{bin_dir}/bench_side_connect", "reused", connection, sql, n]),
    ]


def run_measured(argv, work):
    """(wall seconds, CPU seconds, peak RSS in KiB, stdout) of one whole process."""
    out_path, err_path = f"{work}/client.out", f"{work}/client.err"
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[
        (os.POSIX_SPAWN_OPEN, 1, out_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600),
        (os.POSIX_SPAWN_OPEN, 2, err_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)])
    _, status, usage = os.wait4(pid, 0)
    seconds = time.perf_counter() - start
    cpu = usage.ru_utime + usage.ru_stime
    with open(out_path) as f:
        out = f.read().strip()
    if os.waitstatus_to_exitcode(status) != 0:
        with open(err_path) as f:
            raise SystemExit(f"side: {' '.join(argv[:3])} failed: {f.read()}")
    return seconds, cpu, usage.ru_maxrss, out


def strip_crc(line):
    return re.sub(r" crc=\S+", "", line)


def alternate(group, rounds, peer, work, expected=None):
    """Runs the clients in turns; per client: times, ratios to peer within each round, RSS."""
    results = {key: {"label": label, "times": [], "ratios": [], "cpu": [], "cpu_ratios": [], "rss": []}
               for key, label, _ in group}
    for r in range(rounds):
        # Forward, then backward: no client always runs right after the same neighbour.
        order = group if r % 2 == 0 else list(reversed(group))
        times, cpus = {}, {}
        for key, label, argv in order:
            seconds, cpu, rss, out = run_measured(argv, work)
            if key in TRIMS_TEXT:
                if expected is not None and strip_crc(out) != strip_crc(expected):
                    raise SystemExit(f"side: {label} read other numbers:\n  {out}\nexpected\n  {expected}")
            elif expected is None:
                expected = out
            elif out != expected:
                raise SystemExit(f"side: {label} read other data:\n  {out}\nexpected\n  {expected}")
            times[key] = seconds
            cpus[key] = cpu
            results[key]["times"].append(seconds)
            results[key]["cpu"].append(cpu)
            results[key]["rss"].append(rss)
            print(f"  round {r + 1}/{rounds}  {label:<45} {seconds:8.3f} s  {rss / 1024:7.1f} MiB", flush=True)
        for key in times:
            results[key]["ratios"].append(times[key] / times[peer])
            results[key]["cpu_ratios"].append(cpus[key] / cpus[peer] if cpus[peer] else 0)
    for v in results.values():
        v["median_s"] = statistics.median(v["times"])
        v["ratio"] = statistics.median(v["ratios"])
        v["cpu_ratio"] = statistics.median(v["cpu_ratios"])
        v["rss_mib"] = max(v["rss"]) / 1024
    return results, expected


def instructions(argv, log):
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", f"--log-file={log}"] + argv,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(log) as f:
        m = re.search(r"Collected\s*:\s*(\d+)", f.read())
    if not m:
        raise SystemExit(f"side: no instruction count in {log}")
    return int(m.group(1))


def per_item(make_argv, sizes, work, key):
    """Instructions of one row (or cycle): the difference of two runs over the difference of sizes."""
    small, large = sizes
    a = instructions(make_argv(small), f"{work}/{key}.{small}.log")
    b = instructions(make_argv(large), f"{work}/{key}.{large}.log")
    return (b - a) / (large - small)


def count_group(results, make_group, sizes, work):
    """Adds per_row (instructions) to every reader of results; make_group(n) gives the group over n rows."""
    keys = [k for k, _, _ in make_group(sizes[0])]
    for idx, key in enumerate(keys):
        make = lambda n, i=idx: make_group(n)[i][2]
        results[key]["per_row"] = per_item(make, sizes, work, key)
        print(f"  {results[key]['label']:<48} {results[key]['per_row']:12,.0f}", flush=True)


def make_sqlite(bin_dir, path, rows):
    subprocess.run([f"{bin_dir}/bench_side_make", "sqlite", path, str(rows)], check=True)


def machine():
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = re.search(r"model name\s*:\s*(.*)", f.read()).group(1).strip()
    except (OSError, AttributeError):
        pass
    try:
        with open("/etc/os-release") as f:
            osname = re.search(r'PRETTY_NAME="(.*)"', f.read()).group(1)
    except (OSError, AttributeError):
        osname = platform.system()
    mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    load = os.getloadavg()[0]
    return f"{os.cpu_count()} CPUs ({cpu}), {mem:.0f} GiB, {osname}; load {load:.1f} at the start"


def group_table(title, first_column, results, peer, per):
    """Markdown rows for one group of readers; `per` names what the instruction counts are per, or None."""
    ratio = lambda v: f"{v:.2f}"
    head = f"| {first_column} | median wall time | ÷ {peer} (median of rounds) | CPU time ÷ {peer} |"
    rule = "|---|---|---|---|"
    if per:
        head += f" instructions per {per} | ÷ {peer} |"
        rule += "---|---|"
    rows = [title, "", head + " peak RSS |", rule + "---|"]
    peer_ins = next(iter(v.get("per_row") for k, v in results.items() if k in (PEER, CYCLE_PEER)), None)
    for v in results.values():
        cpu = f"{v['cpu_ratio']:.2f}" if "cpu_ratio" in v else "—"
        line = f"| {v['label']} | {v['median_s']:.3f} s | {ratio(v['ratio'])} | {cpu} |"
        if per:
            ins = v.get("per_row")
            line += f" {ins:,.0f} |" if ins else " — |"
            line += f" {ratio(ins / peer_ins)} |" if ins and peer_ins else " — |"
        rows.append(line + f" {v['rss_mib']:.1f} MiB |")
    return rows


def table(report):
    counted = lambda group: "row" if "per_row" in report[group][PEER] else None
    rows = group_table(f"SQLite, {report['rows']:,} rows × 5 columns (full scan, every value read):", "reader",
                       report["sqlite"], "typed plain loop", counted("sqlite"))
    for key, title, _ in SERVERS:
        if report.get(key):
            rows += [""] + group_table(f"{title} (local server), {report[key + '_rows']:,} rows:", "reader",
                                       report[key], "typed plain loop", counted(key))
    if report.get("cycles"):
        counted = "per_row" in report["cycles"][CYCLE_PEER]
        rows += [""] + group_table(f"{report['cycle_count']:,} × (connect, one-row select, read, close) on SQLite:",
                                   "cycle", report["cycles"], "plain ODBC cycle", "cycle" if counted else None)
    return "\n".join(rows)


def chart(report, path, baseline=None):
    """A bar chart of the wall-time ratios (and, with a baseline report, the baseline's beside them)."""
    if not shutil.which("gnuplot"):
        print("side: gnuplot not found, no chart", file=sys.stderr)
        return
    bars = []
    groups = [("sqlite", "SQLite: ")] + [(key, title + ": ") for key, title, _ in SERVERS] + [("cycles", "connect cycle: ")]
    for group, prefix in groups:
        for key, v in (report.get(group) or {}).items():
            before = (baseline or {}).get(group, {}).get(key, {}).get("ratio")
            bars.append((prefix + v["label"], v["ratio"], before))
    data = path + ".dat"
    with open(data, "w") as f:
        for i, (label, now, before) in enumerate(bars):
            f.write(f"{i} {before if before is not None else 'NaN'} {now}\n")
    tics = ", ".join(f'"{label.replace(chr(34), chr(39))}" {i}' for i, (label, _, _) in enumerate(bars))
    title = f"wall time ÷ the plain ODBC loop (typed reads) of the same round, median; {report['date']}"
    # Horizontal bars, first on top; with a baseline each item has its before bar above its after bar.
    half = 0.2 if baseline else 0.35
    plots = []
    if baseline:
        plots.append(f'"{data}" using 2:1:(0):2:($1-0.4):($1) with boxxyerror title "before" lc rgb "#b0b0b0"')
        plots.append(f'"" using 2:1:(sprintf("%.2f",$2)) with labels left offset 0.5,0.45 font "sans,9" notitle')
        plots.append(f'"" using 3:1:(0):3:($1):($1+0.4) with boxxyerror title "after" lc rgb "#3b6ea8"')
        plots.append(f'"" using 3:1:(sprintf("%.2f",$3)) with labels left offset 0.5,-0.45 font "sans,9" notitle')
    else:
        plots.append(f'"{data}" using 3:1:(0):3:($1-{half}):($1+{half}) with boxxyerror notitle lc rgb "#3b6ea8"')
        plots.append(f'"" using 3:1:(sprintf("%.2f",$3)) with labels left offset 0.5,0 font "sans,10" notitle')
    script = f"""
set terminal svg size 1100,{110 + 34 * len(bars)} dynamic font "sans,12" background "#ffffff"
set output "{path}"
set title "{title}" font "sans,12"
set style fill solid 0.85 border -1
set xrange [0:*]
set offsets 0, graph 0.08, 0, 0
set yrange [{len(bars) - 0.5}:-0.5]
set ytics ({tics}) scale 0
set grid x
set termoption noenhanced
set xlabel "ratio (1 = plain ODBC with typed reads; connect cycle: the plain ODBC cycle)"
set key bottom right
set lmargin {max(44, 2 + max(len(label) for label, _, _ in bars) * 72 // 100)}
set arrow from 1, graph 0 to 1, graph 1 nohead dt 2 lc rgb "#444444"
plot {", ".join(plots)}
"""
    subprocess.run(["gnuplot"], input=script.encode(), check=True)
    os.remove(data)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--bin", required=True, help="folder of the bench_side_* programs")
    p.add_argument("--work", required=True, help="folder for the data files and results")
    p.add_argument("--driver", default="SQLite3", help="ODBC driver name of SQLite")
    p.add_argument("--pg", default=os.environ.get("NUVA_TEST_PG_CONNSTR"), help="PostgreSQL connection string")
    p.add_argument("--mariadb", default=os.environ.get("NUVA_TEST_MARIADB_CONNSTR"), help="MariaDB connection string")
    p.add_argument("--table", default="mixed", help="the table's name on the servers")
    p.add_argument("--rows", type=int, default=1_000_000)
    p.add_argument("--pg-rows", type=int, default=200_000)
    p.add_argument("--mariadb-rows", type=int, default=200_000)
    p.add_argument("--cycles", type=int, default=20_000)
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--callgrind", default="10000,40000", help="two row counts for instructions per row; 'no' to skip")
    p.add_argument("--only", help="comma-separated reader keys (odbc-typed is always run): a shorter run")
    p.add_argument("--no-cycles", action="store_true", help="leave the connect cycles out")
    p.add_argument("--baseline", help="an earlier results.json to draw beside this run")
    p.add_argument("--chart", help="where to write the SVG chart (default: WORK/side-by-side.svg)")
    p.add_argument("--quick", action="store_true", help="a smoke run: tiny tables, one round, no callgrind")
    p.add_argument("--no-pyodbc", action="store_true", help="leave pyodbc out (the tests' smoke run)")
    p.add_argument("--no-chart", action="store_true")
    p.add_argument("--redraw", metavar="RESULTS", help="only draw the chart of an earlier results.json")
    a = p.parse_args()
    baseline = None
    if a.baseline:
        with open(a.baseline) as f:
            baseline = json.load(f)
    if a.redraw:
        with open(a.redraw) as f:
            chart(json.load(f), a.chart or f"{a.work}/side-by-side.svg", baseline)
        return
    if a.quick:
        a.rows, a.pg_rows, a.mariadb_rows, a.cycles, a.rounds, a.callgrind = 2000, 1000, 1000, 20, 1, "no"
    os.makedirs(a.work, exist_ok=True)
    b = a.bin
    wanted = set(a.only.split(",")) | {PEER} if a.only else None
    readers = lambda *args: [c for c in clients(b, *args, pyodbc=not a.no_pyodbc) if wanted is None or c[0] in wanted]
    report = {"date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
              "machine": machine(), "rows": a.rows, "pg_rows": a.pg_rows, "mariadb_rows": a.mariadb_rows,
              "cycle_count": a.cycles, "rounds": a.rounds}
    print(f"side: {report['machine']}")
    sizes = None if a.callgrind == "no" else [int(x) for x in a.callgrind.split(",")]
    if sizes and not shutil.which("valgrind"):
        raise SystemExit("side: instructions per row need valgrind (apt-get install valgrind)")

    db = f"{a.work}/mixed.db"
    make_sqlite(b, db, a.rows)
    conn = f"DRIVER={a.driver};Database={db}"
    print(f"side: SQLite, {a.rows:,} rows, {a.rounds} rounds")
    report["sqlite"], checksum = alternate(readers(conn, db, query("mixed")), a.rounds, PEER, a.work)
    report["checksum"] = checksum

    if not a.no_cycles:
        print(f"side: {a.cycles:,} connect cycles, {a.rounds} rounds")
        report["cycles"], _ = alternate(cycle_clients(b, conn, one_row("mixed"), a.cycles), a.rounds, CYCLE_PEER, a.work)

    if sizes:
        files = {}
        for n in sizes:
            files[n] = f"{a.work}/mixed-{n}.db"
            make_sqlite(b, files[n], n)
        print(f"side: SQLite, instructions per row under callgrind ({sizes[1]:,} rows less {sizes[0]:,})")
        count_group(report["sqlite"], lambda n: readers(f"DRIVER={a.driver};Database={files[n]}", files[n],
                                                        query("mixed")), sizes, a.work)
        if not a.no_cycles:
            count_group(report["cycles"], lambda n: cycle_clients(b, conn, one_row("mixed"), n), (200, 1000), a.work)

    for key, title, option in SERVERS:
        connection, rows = getattr(a, option), getattr(a, option + "_rows")
        if not connection:
            print(f"side: no {title} connection string (--{option}): {title} left out")
            continue
        subprocess.run([f"{b}/bench_side_make", "odbc", connection, str(rows), a.table], check=True)
        print(f"side: {title}, {rows:,} rows, {a.rounds} rounds")
        report[key], _ = alternate(readers(connection, None, query(a.table)), a.rounds, PEER, a.work)
        if sizes and sizes[1] <= rows:
            print(f"side: {title}, instructions per row of the client under callgrind")
            count_group(report[key], lambda n, c=connection: readers(c, None, query(a.table, n)), sizes, a.work)

    with open(f"{a.work}/results.json", "w") as f:
        json.dump(report, f, indent=1)
    text = f"{report['date']}; {report['machine']}; {a.rounds} rounds.\n\n" + table(report)
    with open(f"{a.work}/table.md", "w") as f:
        f.write(text + "\n")
    if not a.no_chart:
        chart(report, a.chart or f"{a.work}/side-by-side.svg", baseline)
    print()
    print(text)
    print(f"\nside: results in {a.work}/results.json, table.md and the chart")


if __name__ == "__main__":
    main()
