"""python3 -m automation.tlbinfo, and the package as cmake --install puts it into site-packages."""

import os
import subprocess
import sys


def run(*args, **kwargs):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=300, **kwargs)


def test_tlbinfo_prints_the_members_of_a_registered_class():
    out = run(sys.executable, "-m", "automation.tlbinfo", "NUVA.ODBCConnection")
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    assert lines[0].startswith("NUVA.ODBCConnection  {")
    assert "(library NUVA 1.0" in lines[1] and "Dravik ODBC Data Objects" in lines[1]
    assert "  0x60030012  method     _DataSet* OpenDataSet([in] BSTR sSQL, [in, out, vararg] SAFEARRAY(VARIANT)* SQLParams)" in lines
    assert "  0x60030018  method     VARIANT_BOOL DoConnection([in, out, optional, defaultvalue(0)] long* lUseCnID)" in lines
    assert "  0x00000000  propget    long ConectionID()" in lines
    assert any(line.startswith("[default, source] dispinterface __ODBCConnection {") for line in lines)
    assert lines[-1] == "  0x00000001  method     void BeforeConnect()"


def test_tlbinfo_on_what_is_not_registered():
    out = run(sys.executable, "-m", "automation.tlbinfo", "No.Such.Class")
    assert out.returncode == 1
    assert out.stderr.strip() == "tlbinfo: Error 0x800401F3 in describe_class('No.Such.Class'): Invalid class string"


def test_tlbinfo_help_and_bad_command_lines():
    out = run(sys.executable, "-m", "automation.tlbinfo", "--help")
    assert out.returncode == 0, out.stderr
    assert out.stdout.startswith("usage: python3 -m automation.tlbinfo [-h] PROGID_OR_CLSID")
    assert "Exit status" in out.stdout
    for bad in ([], ["A.B", "C.D"], ["--bogus", "A.B"]):
        out = run(sys.executable, "-m", "automation.tlbinfo", *bad)
        assert out.returncode == 2, bad
        assert out.stderr.startswith("usage: python3 -m automation.tlbinfo"), out.stderr
        assert out.stdout == ""


def test_cmake_install_puts_the_package_into_site_packages(tmp_path):
    build = os.environ["NUVA_BUILD_DIR"]
    out = run("cmake", "--install", build, "--component", "Python", "--prefix", str(tmp_path))
    assert out.returncode == 0, out.stdout + out.stderr
    site = [root for root, dirs, files in os.walk(tmp_path) if "__init__.py" in files]
    assert len(site) == 1 and os.path.basename(site[0]) == "automation"
    assert os.path.basename(os.path.dirname(site[0])) in ("site-packages", "dist-packages")
    installed = os.path.dirname(site[0])
    env = dict(os.environ, PYTHONPATH=installed, LD_LIBRARY_PATH=os.path.join(build, "lib"))
    check = run(sys.executable, "-c", "import automation; print(automation.__file__); "
                "print(automation.Dispatch('DispatchProbe.Probe').Scale(2.0, 3, False))", env=env)
    assert check.returncode == 0, check.stderr
    assert check.stdout.splitlines() == [os.path.join(site[0], "__init__.py"), "6.0"]


def test_the_module_reaches_the_runtime_only_through_its_c_api():
    import automation._automation as extension

    out = run("nm", "-D", "--undefined-only", "--demangle", extension.__file__)
    assert out.returncode == 0, out.stderr
    assert [line for line in out.stdout.splitlines() if "rt::" in line] == []
    assert "CoCreateInstance" in out.stdout
