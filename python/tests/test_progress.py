"""progress= of the estimates: a callable is told fractions that rise to 1,
True draws a bar on stderr (tqdm's, or a plain line without tqdm), the
default prints nothing, and what the callable raises stops the call."""
import sys

import numpy as np
import pytest

import dunvel


@pytest.fixture(scope="module")
def stored(tmp_path_factory):
    x = np.random.default_rng(31).standard_normal((2, 200_000))
    path = tmp_path_factory.mktemp("progress") / "rec.npy"
    np.save(path, x)
    return path, x


CALLS = {
    "lpsd_in_memory": lambda path, x, p: dunvel.lpsd(x, 2.0, jdes=50, progress=p),
    "lpsd_of_a_file": lambda path, x, p: dunvel.lpsd(path, 2.0, jdes=50, block_size=4096,
                                                     progress=p),
    "coherence_of_memmap_rows": lambda path, x, p: dunvel.coherence(
        *np.load(path, mmap_mode="r"), 2.0, jdes=50, block_size=4096, progress=p),
    "transfer_function_in_memory": lambda path, x, p: dunvel.transfer_function(
        x[0], x[1], 2.0, jdes=50, progress=p),
}


@pytest.mark.parametrize("call", CALLS.values(), ids=list(CALLS))
def test_the_fraction_rises_to_one_and_nothing_is_printed(stored, call, capfd):
    fractions = []
    call(*stored, fractions.append)
    assert fractions[-1] == 1.0
    assert all(0 <= f <= 1 for f in fractions)
    assert fractions == sorted(fractions)
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize("call", CALLS.values(), ids=list(CALLS))
def test_by_default_nothing_is_printed(stored, call, capfd):
    call(*stored, None)
    assert capfd.readouterr() == ("", "")


def test_true_draws_a_bar_on_stderr(stored, capfd):
    pytest.importorskip("tqdm")
    dunvel.lpsd(stored[0], 2.0, jdes=50, block_size=4096, progress=True)
    out, err = capfd.readouterr()
    assert out == ""
    assert "dunvel.lpsd: 100%|" in err


def test_without_tqdm_true_writes_a_plain_line(stored, capfd, monkeypatch):
    monkeypatch.setitem(sys.modules, "tqdm", None)  # import tqdm fails
    dunvel.csd(stored[1][0], stored[1][1], 2.0, jdes=50, progress=True)
    out, err = capfd.readouterr()
    assert out == ""
    assert err.endswith("dunvel.cross_spectra: 100%\n")


class Stop(Exception):
    pass


def test_what_the_callable_raises_stops_the_call(stored):
    def stop(fraction):
        if fraction > 0:
            raise Stop(f"stopped at {fraction}")
    with pytest.raises(Stop, match="stopped at"):
        dunvel.lpsd(stored[0], 2.0, jdes=50, block_size=1024, progress=stop)
