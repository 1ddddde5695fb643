"""The examples in the docstrings run and show what they say."""
import doctest

import pytest

import dunvel.cross
import dunvel.filters
import dunvel.plotting
import dunvel.densities
import dunvel.stream
import dunvel.windows


@pytest.mark.parametrize("module", [dunvel.windows, dunvel.densities, dunvel.filters, dunvel.cross,
                                    dunvel.plotting, dunvel.stream],
                         ids=lambda m: m.__name__)
def test_docstring_examples(module):
    result = doctest.testmod(module, optionflags=doctest.NORMALIZE_WHITESPACE)
    assert result.attempted > 0 and result.failed == 0


def test_help_shows_parameters():
    for public in (dunvel.lpsd, dunvel.lpsd_plan, dunvel.window, dunvel.IIRFilter, dunvel.lpsd_core,
                   dunvel.cross_spectra, dunvel.plot_asd, dunvel.plot_coherence,
                   dunvel.plot_bode, dunvel.SOSFilter, dunvel.BAFilter,
                   dunvel.sosfilt, dunvel.sosfiltfilt, dunvel.filtfilt, dunvel.sosfilt_zi,
                   dunvel.lfilter_zi, dunvel.Stream):
        assert "Parameters\n    ----------" in public.__doc__
