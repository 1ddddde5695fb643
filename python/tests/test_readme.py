"""The Python and shell blocks of the README and of docs/*.md run as they
stand: each file's Python blocks in order, in one namespace, in a temporary
folder of their own, and give what their comments say; its shell blocks
(```sh) in a temporary folder with this environment's bin/ first on the
path (those of docs/cpp.md, which need an installed package, run in the
install test). A block whose first line is "# needs: NAME" waits for a
feature not yet there: NAME is an attribute of the package ("dunvel.load")
or a command on the path ("dunvel"); such a block stands alone and runs in
a test of its own, skipped while NAME is missing. Also: the install line
names what the install and the blocks need; the package declares the
repository's license."""
import os
import re
import shutil
import subprocess
import sys
from importlib import metadata
from pathlib import Path

import numpy as np
import pytest

import dunvel

ROOT = Path(__file__).resolve().parents[2]
README = ROOT / "README.md"
DOCUMENTS = [README] + sorted((ROOT / "docs").glob("*.md"))
# Shell blocks that need the installed C and C++ package run in tests/install.
INSTALL_TEST_PAGES = {"cpp.md"}
BIN = str(Path(sys.executable).parent)


def blocks(path, language):
    return re.findall(r"```" + language + r"\n(.*?)```", path.read_text(), re.S)


def needs(block):
    """The feature a block waits for, or None."""
    found = re.match(r"#\s*needs:\s*(\S+)", block)
    return found.group(1) if found else None


def missing(feature):
    """Why the feature is not there yet, or None when it is."""
    if feature.startswith("dunvel."):
        return None if hasattr(dunvel, feature.split(".", 1)[1]) else f"{feature} is not in the package"
    path = BIN + os.pathsep + os.environ.get("PATH", "")
    return None if shutil.which(feature, path=path) else f"no command {feature} on the path"


def name(path):
    return str(path.relative_to(ROOT))


def run_doctest(path, number, block, namespace):
    """A block written as an interactive session: each line's output must be
    what the block shows."""
    import doctest
    test = doctest.DocTestParser().get_doctest(block, namespace, f"{name(path)} python block "
                                               f"{number}", str(path), 0)
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    report = []
    runner.run(test, out=report.append, clear_globs=False)
    if runner.failures:
        pytest.fail("".join(report))
    namespace.update(test.globs)  # the blocks after it see its names


def run_python(path, chosen, namespace):
    for number, block in chosen:
        if block.startswith(">>>"):
            run_doctest(path, number, block, namespace)
            continue
        try:
            exec(compile(block, f"{name(path)} python block {number}", "exec"), namespace)
        except Exception as error:  # the block's text helps more than the traceback
            pytest.fail(f"{name(path)} python block {number} failed: {error!r}\n{block}")


def check_readme(namespace, folder):
    result = namespace["result"]
    assert isinstance(result, dunvel.LpsdResult)
    np.testing.assert_array_equal(result.asd, np.sqrt(result.pxx))
    assert namespace["ax"].get_xscale() == "log"
    assert (folder / "asd.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def check_python_guide(namespace, folder):
    result, x = namespace["result"], namespace["x"]
    assert isinstance(result, dunvel.LpsdResult)
    np.testing.assert_array_equal(result.asd, np.sqrt(result.pxx))
    assert namespace["ax"].get_xscale() == "log"
    assert (folder / "asd.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert len(namespace["w"]) == 1024 and namespace["w"].name == "HFT169D"
    assert namespace["pxx"].shape == namespace["plan"].f.shape
    # Block by block is filtering in one go.
    whole = dunvel.IIRFilter.from_ba(*namespace["signal"].butter(4, 0.1)).process(x)
    np.testing.assert_array_equal(np.concatenate([namespace["y1"], namespace["y2"]]), whole)
    # Zero phase through sections is SciPy's; the blocks are one call bit for bit.
    sos, head = namespace["sos"], x[:5000]
    assert np.max(np.abs(namespace["smooth"] - namespace["signal"].sosfiltfilt(sos, head))) <= \
        1e-10 * np.max(np.abs(head))
    np.testing.assert_array_equal(np.concatenate(namespace["parts"]), dunvel.sosfilt(sos, head))


CHECKS = {"README.md": check_readme, "docs/python.md": check_python_guide}


@pytest.mark.parametrize("path", [p for p in DOCUMENTS if blocks(p, "python")], ids=name)
def test_python_blocks_run_and_say_true(path, tmp_path, monkeypatch, pyplot):
    chosen = [(n, b) for n, b in enumerate(blocks(path, "python"), 1) if needs(b) is None]
    monkeypatch.chdir(tmp_path)
    namespace = {}
    try:
        run_python(path, chosen, namespace)
        CHECKS.get(name(path), lambda *_: None)(namespace, tmp_path)
    finally:
        pyplot.close("all")


WAITING = [(path, number, block) for path in DOCUMENTS
           for number, block in enumerate(blocks(path, "python"), 1) if needs(block)]


@pytest.mark.parametrize("path,number,block", WAITING,
                         ids=[f"{name(p)}-{n}" for p, n, _ in WAITING] or None)
def test_python_blocks_that_wait_for_a_feature(path, number, block, tmp_path, monkeypatch, pyplot):
    compile(block, f"{name(path)} python block {number}", "exec")  # it parses meanwhile
    reason = missing(needs(block))
    if reason:
        pytest.skip(f"{name(path)} python block {number} waits: {reason}")
    monkeypatch.chdir(tmp_path)
    try:
        run_python(path, [(number, block)], {})
    finally:
        pyplot.close("all")


SHELL = [(path, number, block) for path in DOCUMENTS if path.name not in INSTALL_TEST_PAGES
         for number, block in enumerate(blocks(path, "sh"), 1)]


@pytest.mark.parametrize("path,number,block", SHELL,
                         ids=[f"{name(p)}-{n}" for p, n, _ in SHELL] or None)
def test_shell_blocks_run(path, number, block, tmp_path):
    feature = needs(block)
    reason = missing(feature) if feature else None
    if reason:
        pytest.skip(f"{name(path)} sh block {number} waits: {reason}")
    environment = dict(os.environ, PATH=BIN + os.pathsep + os.environ.get("PATH", ""),
                       MPLBACKEND="Agg")
    done = subprocess.run(["bash", "-euo", "pipefail", "-c", block], cwd=tmp_path, env=environment,
                          capture_output=True, text=True, timeout=240)
    assert done.returncode == 0, \
        f"{name(path)} sh block {number} failed:\n{block}\n{done.stdout}\n{done.stderr}"
    # What the command line is asked to write, it wrote.
    for written in re.findall(r"--(?:out|plot)[ =](\S+)", block):
        assert (tmp_path / written).stat().st_size > 0, f"{name(path)} sh block {number} wrote no {written}"


# The Debian package of each module the package's build or the Python
# guide's first sections need; Debian's venv brings setuptools (and pip) itself.
DEBIAN_PACKAGES = {
    "setuptools": "python3-venv",
    "wheel": "python3-wheel",
    "pybind11": "python3-pybind11",
    "numpy": "python3-numpy",
    "scipy": "python3-scipy",
    "matplotlib": "python3-matplotlib",
}


def test_install_line_names_what_install_and_blocks_need():
    import tomllib

    guide = (ROOT / "docs" / "python.md").read_text()
    section = guide[guide.index("\n## Installing\n"):]
    install = re.search(r"^apt-get install (.*)$", section[:section.index("\n## ", 1)], re.M)
    assert install, "no apt-get line in the Python guide's Installing section"
    named = set(install.group(1).split())

    pyproject = tomllib.loads((ROOT / "python" / "pyproject.toml").read_text())
    declared = pyproject["build-system"]["requires"] + pyproject["project"]["dependencies"]
    for extra in pyproject["project"]["optional-dependencies"].values():
        declared += extra
    needed = {re.split(r"[<>=!~ \[]", r, maxsplit=1)[0] for r in declared}
    # The README's quick start and the guide up to its long recordings, which
    # name their own packages (h5py, Dask).
    first_sections = section[:section.index("\n## Long recordings")]
    for block in re.findall(r"```python\n(.*?)```", first_sections, re.S) + blocks(README, "python"):
        needed |= set(re.findall(r"^\s*(?:import|from)\s+(\w+)", block, re.M))
    needed.discard("dunvel")
    missing_packages = sorted(DEBIAN_PACKAGES.get(m, "(no package known for " + m + ")")
                              for m in needed if DEBIAN_PACKAGES.get(m) not in named)
    assert missing_packages == [], f"the Python guide's install line lacks {missing_packages}"


def test_package_declares_the_repository_license():
    first_line = (ROOT / "LICENSE").read_text().splitlines()[0]
    assert first_line == "MIT License"
    assert metadata.metadata("dunvel")["License"] == "MIT"
