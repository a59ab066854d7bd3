"""Builds automation._automation from src/ against the Automation runtime (libautort).

Where the runtime comes from, in this order:
  NUVA_BUILD_DIR   a NUVA build tree (cmake -B DIR): its runtime headers and lib/libautort.so,
                   which the module then finds through its run path
  pkg-config       an installed runtime: autort.pc (Debian's libautort-dev, or a prefix of your
                   own through PKG_CONFIG_PATH, whose lib/ the module then finds through its run path)
  ../../build      the source tree's own build, when this is the tree's bindings/python
The module is built for the interpreter that runs this (not CPython's stable ABI: see the guide).
"""

import glob
import os
import re
import shlex
import subprocess

from setuptools import Extension, setup
from setuptools.command.install import install


class Install(install):
    # Debian's setuptools (the wheel of python3-setuptools-whl, in another interpreter's venv) asks
    # the install command for the options of Debian's own distutils, which that interpreter lacks.
    install_layout = None
    prefix_option = None

HERE = os.path.dirname(os.path.abspath(__file__))


def source_tree():
    """The NUVA source tree: the one a build tree was configured from, else the one around this."""
    build = os.environ.get("NUVA_BUILD_DIR")
    cache = os.path.join(build, "CMakeCache.txt") if build else ""
    if cache and os.path.exists(cache):
        with open(cache, encoding="utf-8") as f:
            for line in f:
                if line.startswith("CMAKE_HOME_DIRECTORY:"):
                    return line.split("=", 1)[1].strip()
    return os.path.dirname(os.path.dirname(HERE))


TREE = source_tree()


def version():
    """The one version: the latest entry of debian/changelog, or what an sdist's PKG-INFO says."""
    changelog = os.path.join(TREE, "debian", "changelog")
    if os.path.exists(changelog):
        with open(changelog, encoding="utf-8") as f:
            m = re.match(r"nuva \(([0-9.]+)\) ", f.readline())
        if m:
            return m.group(1)
    info = os.path.join(HERE, "PKG-INFO")
    if os.path.exists(info):
        with open(info, encoding="utf-8") as f:
            for line in f:
                if line.startswith("Version:"):
                    return line.split(":", 1)[1].strip()
    raise SystemExit("setup.py: no version (debian/changelog of the NUVA tree, or PKG-INFO of an sdist)")


def from_build_tree(build):
    lib = os.path.join(build, "lib")
    if not glob.glob(os.path.join(lib, "libautort.so*")):
        raise SystemExit(f"setup.py: {build} holds no lib/libautort.so: build NUVA there first (cmake --build)")
    includes = [os.path.join(TREE, "runtime", "include")]
    return {"include_dirs": includes, "library_dirs": [lib], "runtime_library_dirs": [lib], "libraries": ["autort"]}


def from_pkg_config():
    try:
        cflags = subprocess.run(["pkg-config", "--cflags", "autort"], check=True, capture_output=True, text=True).stdout
        libs = subprocess.run(["pkg-config", "--libs", "autort"], check=True, capture_output=True, text=True).stdout
        libdir = subprocess.run(["pkg-config", "--variable=libdir", "autort"], check=True, capture_output=True,
                                text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return None
    found = {"include_dirs": [], "library_dirs": [], "libraries": [], "runtime_library_dirs": [],
             "extra_compile_args": []}
    for flag in shlex.split(cflags):
        (found["include_dirs"].append(flag[2:]) if flag.startswith("-I") else found["extra_compile_args"].append(flag))
    for flag in shlex.split(libs):
        if flag.startswith("-L"):
            found["library_dirs"].append(flag[2:])
        elif flag.startswith("-l"):
            found["libraries"].append(flag[2:])
    # A prefix of the user's own is not on the loader's path; the system's libdir is.
    if libdir and not libdir.startswith(("/usr/lib", "/lib")):
        found["runtime_library_dirs"].append(libdir)
    return found


def runtime():
    if os.environ.get("NUVA_BUILD_DIR"):
        return from_build_tree(os.path.abspath(os.environ["NUVA_BUILD_DIR"]))
    found = from_pkg_config()
    if found:
        return found
    if os.path.isdir(os.path.join(TREE, "build", "lib")):
        return from_build_tree(os.path.join(TREE, "build"))
    raise SystemExit("setup.py: no Automation runtime: install libautort-dev (autort.pc), set PKG_CONFIG_PATH to a "
                     "prefix's lib/pkgconfig, or NUVA_BUILD_DIR to a NUVA build tree")


where = runtime()
compile_args = ["-std=c++20", "-fvisibility=hidden", "-fvisibility-inlines-hidden"] + where.pop("extra_compile_args", [])

setup(
    version=version(),
    packages=["automation"],
    ext_modules=[Extension("automation._automation", sorted(glob.glob(os.path.join("src", "*.cpp"))), language="c++",
                           extra_compile_args=compile_args, **where)],
    options={"build_ext": {"parallel": int(os.environ.get("NUVA_JOBS", "4"))}},
    cmdclass={"install": Install},
)
