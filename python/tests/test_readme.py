"""The README's Python blocks run as they stand, in order, in one namespace,
and give what their comments say; its install line names what the install
and those blocks need; the package declares the repository's license."""
import re
from importlib import metadata
from pathlib import Path

import numpy as np
import pytest

import dunvel

README = Path(__file__).resolve().parents[2] / "README.md"


def test_readme_python_blocks_run_and_say_true(pyplot):
    blocks = re.findall(r"```python\n(.*?)```", README.read_text(), re.S)
    assert len(blocks) >= 2
    namespace = {}
    for number, block in enumerate(blocks, 1):
        try:
            exec(compile(block, f"README.md python block {number}", "exec"), namespace)
        except Exception as error:  # the block's text helps more than the traceback
            pytest.fail(f"README python block {number} failed: {error!r}\n{block}")
    result, x, fs = namespace["result"], namespace["x"], namespace["fs"]
    assert isinstance(result, dunvel.LpsdResult)
    np.testing.assert_array_equal(result.asd, np.sqrt(result.pxx))
    assert namespace["ax"].get_xscale() == "log"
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


# The Debian package of each module the package's build or the README's
# Python section needs; Debian's venv brings setuptools (and pip) itself.
DEBIAN_PACKAGES = {
    "setuptools": "python3-venv",
    "wheel": "python3-wheel",
    "pybind11": "python3-pybind11",
    "numpy": "python3-numpy",
    "scipy": "python3-scipy",
    "matplotlib": "python3-matplotlib",
}


def test_readme_install_line_names_what_install_and_blocks_need():
    import tomllib

    text = README.read_text()
    section = text[text.index("\n## Python\n"):]
    section = section[:section.index("\n## ", 1)]
    install = re.search(r"^apt-get install (.*)$", section, re.M)
    assert install, "no apt-get line in the README's Python section"
    named = set(install.group(1).split())

    pyproject = tomllib.loads((README.parent / "python" / "pyproject.toml").read_text())
    requirements = pyproject["build-system"]["requires"] + pyproject["project"]["dependencies"]
    for extra in pyproject["project"]["optional-dependencies"].values():
        requirements += extra
    needed = {re.split(r"[<>=!~ \[]", r, maxsplit=1)[0] for r in requirements}
    for block in re.findall(r"```python\n(.*?)```", section, re.S):
        needed |= set(re.findall(r"^\s*(?:import|from)\s+(\w+)", block, re.M))
    needed.discard("dunvel")
    missing = sorted(DEBIAN_PACKAGES.get(m, "(no package known for " + m + ")")
                     for m in needed if DEBIAN_PACKAGES.get(m) not in named)
    assert missing == [], f"the README's install line lacks {missing}"


def test_package_declares_the_repository_license():
    first_line = (README.parent / "LICENSE").read_text().splitlines()[0]
    assert first_line == "MIT License"
    assert metadata.metadata("dunvel")["License"] == "MIT"
