"""The module as pip and wheels make it (bindings/python/pyproject.toml, setuptools from Debian's
packages, nothing downloaded): installed into a venv of Debian's Python, of the oldest and the
newest other CPython 3.9+ of this machine (/root/.pyenv/versions), and as a wheel that
installs; each installed module then scans a table through NUVA.dll."""

import glob
import os
import re
import shutil
import subprocess
import sys
import textwrap

import pytest

from conftest import require_env

DEBIAN_WHEELS = "/usr/share/python-wheels"

SCAN = textwrap.dedent(
    """
    import os, sys
    import automation
    assert automation.__file__.startswith(sys.prefix), automation.__file__
    cn = automation.Dispatch("NUVA.ODBCConnection")
    cn.ConnectionStr = "DRIVER=SQLite3;Database=" + sys.argv[1]
    cn.DoConnection()
    cn.ExecDirect("CREATE TABLE t (n INTEGER, name VARCHAR(20))")
    for i in range(100):
        cn.ExecDirect(f"INSERT INTO t VALUES ({i}, 'name {i}')")
    total, names = 0, set()
    with cn.OpenDataSet("SELECT n, name FROM t WHERE n >= ?", 0) as ds:
        n, name = ds.Columns["n"], ds.Columns["name"]
        while not ds.EOF:
            total += int(n.Value)
            names.add(name.Value)
            ds.MoveNext()
        del n, name
    print(sys.version_info[:2], total, len(names))
    """
)


def run(args, **kwargs):
    out = subprocess.run(args, capture_output=True, text=True, timeout=600, **kwargs)
    assert out.returncode == 0, f"{args}\n{out.stdout}\n{out.stderr}"
    return out.stdout


def build_env():
    """The compilers run without the sanitizer's runtime that the tests' interpreter preloads."""
    env = dict(os.environ, NUVA_BUILD_DIR=require_env("NUVA_BUILD_DIR"), PIP_NO_INDEX="1",
               PIP_DISABLE_PIP_VERSION_CHECK="1")
    for name in ("LD_PRELOAD", "PYTHONMALLOC", "PYTHONPATH", "ASAN_OPTIONS"):
        env.pop(name, None)
    return env


def source_copy(tmp_path):
    """bindings/python where pip may write (it builds in the tree it is given)."""
    copy = tmp_path / "python-source"
    shutil.copytree(os.path.join(require_env("NUVA_SOURCE_DIR"), "bindings", "python"), copy,
                    ignore=shutil.ignore_patterns("build", "dist", "*.egg-info"))
    return copy


def interpreters():
    """Debian's Python and the oldest and newest other CPython 3.9+ found."""
    others = []
    for exe in glob.glob("/root/.pyenv/versions/3.*/bin/python3"):
        m = re.search(r"/versions/3\.(\d+)\.", exe)
        if m and int(m.group(1)) >= 9:
            others.append((int(m.group(1)), exe))
    others.sort()
    chosen = ["/usr/bin/python3"] + [exe for _, exe in others[:1] + others[-1:]]
    return list(dict.fromkeys(chosen))


def venv(python, where):
    """A venv of python whose pip has setuptools and wheel from Debian's packages."""
    system = python == "/usr/bin/python3"
    run([python, "-m", "venv"] + (["--system-site-packages"] if system else []) + [str(where)], env=build_env())
    pip = [str(where / "bin" / "python"), "-m", "pip"]
    if not system:
        run(pip + ["install", "--no-index"] + glob.glob(f"{DEBIAN_WHEELS}/setuptools-*.whl") +
            glob.glob(f"{DEBIAN_WHEELS}/wheel-*.whl"), env=build_env())
    return pip


@pytest.mark.parametrize("python", interpreters())
def test_pip_installs_the_module_into_a_venv(python, tmp_path, registry):
    if not os.path.exists(python):
        pytest.fail(f"{python} is missing")
    pip = venv(python, tmp_path / "venv")
    run(pip + ["install", "--no-build-isolation", str(source_copy(tmp_path))], env=build_env())
    out = run([str(tmp_path / "venv" / "bin" / "python"), "-c", SCAN, str(tmp_path / "scan.db")],
              env=dict(os.environ, AUTOMATION_REGISTRY=registry, PYTHONPATH=""))
    assert out.split(") ")[1].strip() == "4950 100", out


def test_a_wheel_is_built_and_installs(tmp_path, registry):
    source = source_copy(tmp_path)
    run([sys.executable, "-m", "build", "--no-isolation", "--wheel", "--outdir", str(tmp_path / "dist"), str(source)],
        env=build_env())
    wheels = glob.glob(str(tmp_path / "dist" / "automation-*.whl"))
    assert len(wheels) == 1 and re.search(r"-cp3\d+-cp3\d+-linux_x86_64\.whl$", wheels[0]), wheels
    pip = venv("/usr/bin/python3", tmp_path / "venv")
    run(pip + ["install", "--no-index", wheels[0]], env=build_env())
    out = run([str(tmp_path / "venv" / "bin" / "python"), "-c", SCAN, str(tmp_path / "scan.db")],
              env=dict(os.environ, AUTOMATION_REGISTRY=registry, PYTHONPATH=""))
    assert out.split(") ")[1].strip() == "4950 100", out
