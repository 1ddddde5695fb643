%DUNVEL_TAPERKIT  Spectral windows: the catalogue, and windows by side-lobe level.
%   TYPES = DUNVEL_TAPERKIT() returns the names of the 31 catalogue windows,
%   one per row of a character matrix (blank-padded): Rectangular, Welch,
%   Bartlett, Hanning, Hamming, the Nuttall and Blackman-Harris windows, and
%   the flat-top windows SFT3F ... HFT248D.
%
%   WIN = DUNVEL_TAPERKIT(TYPE, NFFT) builds the catalogue window named TYPE
%   with NFFT samples (a whole number from 1 up; fractions are cut off).
%   WIN = DUNVEL_TAPERKIT('Kaiser', NFFT, PSLL) builds a Kaiser window
%   designed for the peak side-lobe level PSLL in dB (25 to 250).
%   WIN = DUNVEL_TAPERKIT('Flattop', NFFT, PSLL) builds the flat-top window
%   of the catalogue with the lowest side-lobe level above PSLL (HFT90D,
%   HFT116D, HFT144D, HFT169D, HFT196D, HFT223D or HFT248D).
%   Without PSLL, 'Kaiser' and 'Flattop' use 120 dB.
%
%   Window names. 'Kaiser' and 'Flattop' are written exactly so. A catalogue
%   name may be written in any case ('hanning', 'HFT248d'), and the names
%   SciPy, MATLAB and Octave's signal package use for the same shapes are
%   taken as well, in any case:
%     Rectangular  'rect', 'rectwin', 'boxcar', 'box', 'ones'
%     Welch        'welchwin'
%     Bartlett     'bart', 'brt'
%     Hanning      'hann', 'han'
%     Hamming      'hamm', 'ham'
%     BH92         'blackmanharris', 'blackharr', 'bkh'
%     Nuttall4c    'nuttall', 'nuttallwin', 'nutl', 'nut', 'blackmannuttall'
%   ('nuttallwin' is MATLAB's; the nuttallwin of Octave's signal package is
%   Nuttall4b.) The flat-top, Blackman and triangular windows of those
%   libraries have other coefficients and are not catalogue windows. The
%   result always carries the catalogue name.
%
%   The samples are the periodic form, w(j+1) = shape(j/NFFT) for j = 0 ...
%   NFFT-1, as spectral estimation wants them (hann(NFFT, 'periodic') in
%   Octave's terms).
%
%   WIN is a structure with these fields, in this order:
%     name      'Kaiser' or the catalogue name
%     alpha     Kaiser parameter alpha (the shape uses pi*alpha); 0 otherwise
%     psll      peak side-lobe level, dB (for Kaiser the requested level)
%     rov       recommended overlap of segments, percent
%     nenbw     normalised equivalent noise bandwidth, bins (from the samples)
%     w3db      3 dB bandwidth, bins
%     flatness  amplitude flatness, dB (the loss midway between two bins)
%     ws        sum of the samples
%     ws2       sum of the squared samples
%     nfft      the length
%     win       the samples, a 1-by-NFFT row
%   WIN is also the window description that DUNVEL_LPSD_CORE takes.
%
%   Every call prints a few progress lines ("* window type: ..."); turn them
%   off for the session with DUNVEL_QUIET(true).
%
%   Example:
%     w = dunvel_taperkit('Kaiser', 1024, 150);
%     plot(w.win); title(sprintf('Kaiser, alpha = %.3f, %g dB', w.alpha, w.psll))
%     h = dunvel_taperkit('hann', 8);      % the catalogue's Hanning window
%
%   See also DUNVEL_LPSD, DUNVEL_LPSD_CORE, DUNVEL_QUIET.
