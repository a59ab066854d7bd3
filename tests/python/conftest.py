"""What the binding's tests share: NUVA.dll and the test servers registered in a private
registry, and connections on each real driver. The paths come from ctest (tests/python/CMakeLists.txt);
the servers' variables from scripts/test-env.sh. A missing variable fails the test, never skips it."""

import ctypes
import os
import subprocess
import tempfile

import pytest


def require_env(name):
    value = os.environ.get(name)
    if not value:
        pytest.fail(f"{name} is not set: run the tests through scripts/test or ctest")
    return value


@pytest.fixture(scope="session", autouse=True)
def registry():
    """A private registry file with NUVA.dll and the Probe server in it, for the whole session."""
    folder = tempfile.mkdtemp(prefix="nuva-python-")
    path = os.path.join(folder, "registry.reg")
    saved = os.environ.get("AUTOMATION_REGISTRY")
    os.environ["AUTOMATION_REGISTRY"] = path
    for server in (require_env("NUVA_DLL"), require_env("NUVA_PROBE_SERVER"), require_env("NUVA_UNTYPED_SERVER")):
        subprocess.run([require_env("NUVA_REGSVR"), server], check=True, capture_output=True)
    yield path
    if saved is None:
        del os.environ["AUTOMATION_REGISTRY"]
    else:
        os.environ["AUTOMATION_REGISTRY"] = saved


def live_objects(library_path):
    """Whether any object of a server library is alive, as its DllCanUnloadNow tells the runtime."""
    library = ctypes.CDLL(library_path)
    library.DllCanUnloadNow.restype = ctypes.c_int32
    return library.DllCanUnloadNow() != 0


@pytest.fixture
def nuva_alive():
    dll = require_env("NUVA_DLL")
    return lambda: live_objects(dll)


@pytest.fixture
def probe_alive():
    server = require_env("NUVA_PROBE_SERVER")
    return lambda: live_objects(server)


@pytest.fixture
def probe():
    import automation

    return automation.Dispatch("DispatchProbe.Probe")


def connection_string(driver, folder):
    if driver == "sqlite":
        return f"DRIVER={require_env('NUVA_TEST_SQLITE_DRIVER')};Database={os.path.join(folder, 'test.db')}"
    return require_env({"postgresql": "NUVA_TEST_PG_CONNSTR", "mariadb": "NUVA_TEST_MARIADB_CONNSTR"}[driver])


@pytest.fixture(params=["sqlite", "postgresql", "mariadb"])
def driver(request):
    return request.param


@pytest.fixture
def connection_text(driver, tmp_path):
    return connection_string(driver, str(tmp_path))


@pytest.fixture
def sqlite_connection(tmp_path):
    import automation

    cn = automation.Dispatch("NUVA.ODBCConnection")
    cn.ConnectionStr = connection_string("sqlite", str(tmp_path))
    cn.DoConnection()
    yield cn
    cn.CloseConnection()


@pytest.fixture
def table_name(request):
    """A table name of this test's own: tests run in parallel against the same servers."""
    name = "py_" + "".join(c if c.isalnum() else "_" for c in request.node.name.lower())
    return f"{name[:40]}_{os.getpid()}"


@pytest.fixture
def untyped():
    """An object without type information (tests/python/untyped_server.cpp)."""
    import automation

    return automation.Dispatch("PythonTest.Untyped")
