"""The package installs the way Python users install it: pip from the
source tree, and a wheel made by python -m build, each into a fresh virtual
environment (with the system's packages, for NumPy), where it imports from
the environment and renders as the tested build does. Both build one copy
of the sources in a temporary folder, the second build on the first's."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
# What the package is built from: the build, the library and the module.
SOURCES = ["CMakeLists.txt", "pyproject.toml", "setup.py", "cmake", "include", "src", "python",
           "docs/python.md"]
RENDER = ("import hashlib, kelvor, sys; song = kelvor.Song(); "
          "print(kelvor.__file__.startswith(sys.prefix), kelvor.__version__, "
          "hashlib.sha256(song.render(song.pass_ticks * song.tick_samples).tobytes()).hexdigest())")


def run(command, cwd, env=None):
    done = subprocess.run([str(part) for part in command], cwd=cwd, env=env, capture_output=True,
                          text=True, check=False)
    assert done.returncode == 0, f"{command}:\n{done.stdout[-3000:]}\n{done.stderr[-3000:]}"
    return done.stdout


def clean_env():
    """The environment without the build tree's module on the path."""
    return {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}


def require(module, package):
    done = subprocess.run([sys.executable, "-m", module, "--help"], capture_output=True,
                          check=False)
    if done.returncode != 0:
        pytest.skip(f"python3 -m {module} is missing (Debian: {package}; tools/deps.sh)")


@pytest.fixture(scope="module")
def sources(tmp_path_factory):
    folder = tmp_path_factory.mktemp("sources")
    for name in SOURCES:
        source, target = ROOT / name, folder / name
        target.parent.mkdir(parents=True, exist_ok=True)
        if source.is_dir():
            shutil.copytree(source, target, ignore=shutil.ignore_patterns("__pycache__"))
        else:
            shutil.copyfile(source, target)
    return folder


@pytest.fixture(scope="module")
def tested_render(tmp_path_factory):
    """What the build tree's module renders, in a fresh process."""
    import kelvor
    env = dict(clean_env(), PYTHONPATH=str(Path(kelvor.__file__).resolve().parents[1]))
    return run([sys.executable, "-c", RENDER], tmp_path_factory.mktemp("tested"), env).split()[1:]


def fresh_environment(folder):
    run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", folder], folder.parent)
    return folder / "bin" / "python"


def expect_installed(python, folder, tested_render):
    imported_from_env, version, digest = run([python, "-c", RENDER], folder, clean_env()).split()
    assert imported_from_env == "True"
    assert [version, digest] == tested_render


def test_pip_installs_from_the_source_tree(sources, tmp_path, tested_render):
    require("pip", "python3-pip")
    require("venv", "python3-venv")
    python = fresh_environment(tmp_path / "env")
    # The environment's interpreter runs the system's pip, which installs into it.
    run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", sources], tmp_path,
        clean_env())
    expect_installed(python, tmp_path, tested_render)


def test_a_wheel_installs_into_a_fresh_environment(sources, tmp_path, tested_render):
    require("build", "python3-build")
    require("venv", "python3-venv")
    run([sys.executable, "-m", "build", "--wheel", "--no-isolation", "--outdir", tmp_path / "dist",
         sources], sources, clean_env())
    (wheel,) = (tmp_path / "dist").glob("kelvor-*.whl")
    python = fresh_environment(tmp_path / "env")
    run([python, "-m", "pip", "install", "--no-index", wheel], tmp_path, clean_env())
    expect_installed(python, tmp_path, tested_render)
