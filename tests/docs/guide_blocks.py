#!/usr/bin/python3
"""Runs the code blocks of the user's guide, so that what it tells a user to do keeps working.

Every fenced code block of a checked document carries a mark, an HTML comment on the line
before its fence (a block without one is an error):

  <!-- guide: run -->            run it: sh/bash with bash -euo pipefail, python with python3,
                                cpp (C++20) and c (C11) compiled as one program with
                                `pkg-config --cflags --libs nuva` and run; it must exit 0
  <!-- guide: run exit=N -->     the same, and it must exit with N
  <!-- guide: run installed -->  only where the packages are installed (the install test)
  <!-- guide: output -->         the standard output of the run before it, line by line; a line
                                "..." stands for any lines, "..." in a line for any text
  <!-- guide: write FILE -->     the block becomes FILE, for the blocks after it (~/ is HOME)
  <!-- guide: append FILE -->    the block is added to the end of FILE (a program shown in parts)
  <!-- guide: installs -->       the installation command: the install test runs it (as root) to
                                install the packages, in a folder whose build/packages holds them;
                                elsewhere it is not run
  <!-- guide: not run: WHY -->   a block that no test can run (WHY says why); listed in the report

The blocks of one document run in order, in one new folder, with HOME in a new folder beside it
(and ODBCINI at its .odbc.ini, where unixODBC would not look otherwise), a private odbcinst.ini (ODBCSYSINI) that registers the Debian drivers by their Debian names
(SQLite3, PostgreSQL Unicode, PostgreSQL ANSI, MariaDB Unicode), an empty user registry of
their own, and a private machine-wide registry. Against a build tree (--build), the build is
first installed into a temporary prefix (cmake --install), whose bin/, Python module and
pkg-config files the blocks use and whose NUVA.dll is registered in that user registry; with
--installed, the blocks use what the packages installed, and NUVA.dll's machine-wide
registration. As root without sudo, `sudo` runs the command itself.

  guide_blocks.py (--build DIR | --installed [--install-from PACKAGES]) [--python EXE] DOC.md...
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
FENCE = re.compile(r"^(\s*)(`{3,}|~{3,})\s*([^`\s]*)")
MARK = re.compile(r"^\s*<!--\s*guide:\s*(.*?)\s*-->\s*$")
DRIVERS = ["SQLite3=libsqlite3odbc.so:libsqliteodbc", "PostgreSQL Unicode=psqlodbcw.so:odbc-postgresql",
           "PostgreSQL ANSI=psqlodbca.so:odbc-postgresql", "MariaDB Unicode=libmaodbc.so:odbc-mariadb"]
BLOCK_TIMEOUT = 300
SKIPPED = object()  # the output of a block that was not run here


class Block:
    def __init__(self, doc, line, lang, mark, text):
        self.doc, self.line, self.lang, self.mark, self.text = doc, line, lang, mark, text

    def where(self):
        return f"{os.path.relpath(self.doc, SOURCE)}:{self.line}"


def blocks_of(doc):
    """Every fenced block of a Markdown file with the mark before it (None when it has none)."""
    with open(doc, encoding="utf-8") as f:
        lines = f.read().split("\n")
    out, i = [], 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        indent, fence, lang = len(m.group(1)), m.group(2), m.group(3).lower()
        start = i
        mark = None
        j = i - 1
        while j >= 0 and not lines[j].strip():
            j -= 1
        if j >= 0 and MARK.match(lines[j]):
            mark = MARK.match(lines[j]).group(1)
        body = []
        i += 1
        while i < len(lines) and not re.match(r"^\s*" + re.escape(fence[0]) + "{" + str(len(fence)) + r",}\s*$", lines[i]):
            body.append(lines[i][indent:] if lines[i][:indent].strip() == "" else lines[i].lstrip())
            i += 1
        out.append(Block(doc, start + 1, lang, mark, "\n".join(body) + "\n"))
        i += 1
    return out


def line_matches(expected, actual):
    """Equal, where "..." inside the expected line stands for any text."""
    if "..." not in expected:
        return expected == actual
    return re.fullmatch(".*".join(re.escape(part) for part in expected.split("...")), actual) is not None


def matches(expected, actual):
    """Lines equal (trailing blanks aside); an expected line "..." takes any number of lines."""
    exp = [l.rstrip() for l in expected.rstrip("\n").split("\n")]
    act = [l.rstrip() for l in actual.rstrip("\n").split("\n")] if actual.strip() else []

    def at(e, a):
        if e == len(exp):
            return a == len(act)
        if exp[e] == "...":
            return any(at(e + 1, k) for k in range(a, len(act) + 1))
        return a < len(act) and line_matches(exp[e], act[a]) and at(e + 1, a + 1)
    return at(0, 0)


class Runner:
    def __init__(self, args, work):
        self.args, self.work = args, work
        self.home = os.path.join(work, "home")
        self.env = dict(os.environ)
        self.not_run = []

    def setup(self):
        os.makedirs(self.home)
        env = self.env
        for name in ("ODBCINI", "AUTOMATION_REGISTRY", "AUTOMATION_MACHINE_REGISTRY", "XDG_DATA_HOME", "PYTHONPATH",
                     "PKG_CONFIG_PATH", "LD_LIBRARY_PATH"):
            env.pop(name, None)
        env["HOME"] = self.home
        # unixODBC takes the user's odbc.ini from the password database's home, not from HOME.
        env["ODBCINI"] = os.path.join(self.home, ".odbc.ini")
        env["ODBCSYSINI"] = os.path.join(self.work, "odbc")
        env["AUTOMATION_REGISTRY"] = os.path.join(self.work, "registry", "user.reg")
        env["AUTOMATION_MACHINE_REGISTRY"] = os.path.join(self.work, "registry", "machine.reg")
        env["PYTHONDONTWRITEBYTECODE"] = "1"
        # A block's python3 is the interpreter under test, whatever else PATH holds.
        bin_dir = os.path.join(self.work, "bin")
        os.makedirs(bin_dir)
        os.symlink(self.args.python, os.path.join(bin_dir, "python3"))
        env["PATH"] = f"{bin_dir}:{env['PATH']}"
        quoted = " ".join("'" + d + "'" for d in DRIVERS)
        subprocess.run(["bash", "-c", f"source '{SOURCE}/scripts/lib/odbcinst.sh' && "
                        f"nuva_write_odbcinst \"$ODBCSYSINI\" {quoted}"], env=env, check=True)
        if self.args.install_from:
            # An installation waits for a package manager that runs elsewhere on the machine.
            apt_config = os.path.join(self.work, "apt.conf")
            with open(apt_config, "w") as f:
                f.write('DPkg::Lock::Timeout "600";\nAPT::Get::Assume-Yes "true";\n')
            env["APT_CONFIG"] = apt_config
        if self.args.installed:
            # The packages' registration is the machine-wide one.
            del env["AUTOMATION_MACHINE_REGISTRY"]
            return
        prefix = os.path.join(self.work, "prefix")
        subprocess.run(["cmake", "--install", self.args.build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        libdir = os.path.dirname(glob.glob(f"{prefix}/lib*/**/libautort.so.1", recursive=True)[0])
        env["PATH"] = f"{prefix}/bin:{env['PATH']}"
        env["LD_LIBRARY_PATH"] = libdir
        env["PKG_CONFIG_PATH"] = os.path.join(libdir, "pkgconfig")
        env["CMAKE_PREFIX_PATH"] = prefix
        site = glob.glob(f"{prefix}/lib/python3*/*-packages") + glob.glob(f"{prefix}/lib/python3/dist-packages")
        if site:
            env["PYTHONPATH"] = site[0]
        server = subprocess.run(["pkg-config", "--variable=server", "nuva"], env=env, check=True,
                                capture_output=True, text=True).stdout.strip()
        subprocess.run([f"{prefix}/bin/regsvr", server], env=env, check=True, stdout=subprocess.DEVNULL)

    def path(self, name):
        return os.path.join(self.home, name[2:]) if name.startswith("~/") else os.path.join(self.work, "run", name)

    def command(self, block):
        """The argv that runs a block, writing what it needs."""
        run_dir = os.path.join(self.work, "run")
        n = f"block{block.line}"
        if block.lang in ("sh", "bash", "shell", "console"):
            preamble = ""
            if os.geteuid() == 0 and not shutil.which("sudo"):
                preamble = 'sudo() { "$@"; }\n'
            return ["bash", "-euo", "pipefail", "-c", preamble + block.text]
        if block.lang in ("python", "py", "python3"):
            return [self.args.python, "-c", block.text]
        if block.lang in ("cpp", "c++", "c"):
            cxx = block.lang != "c"
            source = os.path.join(run_dir, n + (".cpp" if cxx else ".c"))
            with open(source, "w") as f:
                f.write(block.text)
            compiler = "c++ -std=c++20" if cxx else "cc -std=c11"
            return ["bash", "-euo", "pipefail", "-c",
                    f"{compiler} -Wall -Werror -o '{n}' '{source}' $(pkg-config --cflags --libs nuva) && ./'{n}'"]
        raise SystemExit(f"{block.where()}: cannot run a block of '{block.lang or 'no language'}'")

    def run_doc(self, doc):
        failures = []
        blocks = blocks_of(doc)
        last_out = None
        last = None
        run_dir = os.path.join(self.work, "run")
        for b in blocks:
            if b.mark is None:
                failures.append(f"{b.where()}: a code block without a <!-- guide: ... --> mark before it")
        if failures:
            return failures
        os.makedirs(run_dir, exist_ok=True)
        for b in blocks:
            words = b.mark.split()
            kind = words[0] if words else ""
            if kind == "not":
                self.not_run.append(f"{b.where()}: {b.mark}")
                continue
            if kind in ("write", "append") and len(words) == 2:
                target = self.path(words[1])
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "a" if kind == "append" else "w") as f:
                    f.write(b.text)
                continue
            if kind == "output" and len(words) == 1:
                if last_out is SKIPPED:
                    continue
                if last_out is None:
                    failures.append(f"{b.where()}: an output block without a run before it")
                elif not matches(b.text, last_out):
                    failures.append(f"{b.where()}: {last.where()} printed\n{last_out}\ninstead of\n{b.text}")
                last_out = None
                continue
            cwd = run_dir
            if kind == "installs" and len(words) == 1:
                if not self.args.install_from:
                    last_out = SKIPPED
                    continue
                cwd = os.path.join(self.work, "from-source")
                os.makedirs(os.path.join(cwd, "build"), exist_ok=True)
                if not os.path.exists(os.path.join(cwd, "build", "packages")):
                    os.symlink(os.path.abspath(self.args.install_from), os.path.join(cwd, "build", "packages"))
                kind, words = "run", ["run"]
            if kind != "run":
                failures.append(f"{b.where()}: unknown mark '{b.mark}'")
                continue
            options = words[1:]
            if "installed" in options and not self.args.installed:
                last_out = SKIPPED
                continue
            status = 0
            for o in options:
                if o.startswith("exit="):
                    status = int(o[5:])
                elif o != "installed":
                    failures.append(f"{b.where()}: unknown option '{o}' of run")
            print(f"== {b.where()} ({b.lang})", flush=True)
            try:
                p = subprocess.run(self.command(b), cwd=cwd, env=self.env, capture_output=True, text=True,
                                   timeout=BLOCK_TIMEOUT)
            except subprocess.TimeoutExpired:
                failures.append(f"{b.where()}: still running after {BLOCK_TIMEOUT} s")
                return failures
            sys.stdout.write(p.stdout)
            sys.stdout.write(p.stderr)
            if p.returncode != status:
                failures.append(f"{b.where()}: exit {p.returncode}, expected {status}")
                return failures  # what comes next builds on this block
            last_out, last = p.stdout, b
        return failures


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    where = ap.add_mutually_exclusive_group(required=True)
    where.add_argument("--build", help="a build tree, installed into a temporary prefix first")
    where.add_argument("--installed", action="store_true", help="what the packages installed")
    ap.add_argument("--install-from", metavar="PACKAGES", help="run the 'installs' blocks with these packages")
    ap.add_argument("--python", default="/usr/bin/python3")
    ap.add_argument("docs", nargs="+")
    args = ap.parse_args()
    failures = []
    for doc in args.docs:
        with tempfile.TemporaryDirectory(prefix="nuva-guide-") as work:
            runner = Runner(args, work)
            runner.setup()
            failures += runner.run_doc(os.path.abspath(doc))
            for line in runner.not_run:
                print(f"not run: {line}")
    if failures:
        print("\n".join(["", "guide blocks: FAILED"] + failures), file=sys.stderr)
        return 1
    print("guide blocks: every block ran as the guide says")
    return 0


if __name__ == "__main__":
    sys.exit(main())
