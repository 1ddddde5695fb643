"""The README's Python blocks run as they stand, in order, in one namespace,
and give what their comments say."""
import re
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
