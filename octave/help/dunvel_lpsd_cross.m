%DUNVEL_LPSD_CROSS  Spectra of several channels on a frequency plan.
%   R = DUNVEL_LPSD_CROSS(X, FS, M, L, WIN, OVERLAP, DETREND, PAIRS, LEVEL)
%   computes, for every frequency j of a plan, one DFT bin at the bin number
%   M(j) of every channel (column) of X over segments of round(L(j)) samples
%   that start every D = round((1 - OVERLAP) * round(L(j))) samples (at least
%   1), and averages over the K = floor((N - L)/D) + 1 segments the products
%   conj(X_a) X_b of the channel pairs. The window and its kernels are made
%   once per frequency and serve every channel. Most users want DUNVEL_LPSD,
%   DUNVEL_LPSD_CSD, DUNVEL_LPSD_COHERENCE or DUNVEL_LPSD_TRANSFER, which make
%   the plan and run the same engine (through DUNVEL_LPSD_ANALYSIS).
%
%   Arguments:
%     X        N-by-C real doubles, one channel per column (C at most 1024)
%     FS       the sampling frequency, above 0 (not cut to a whole number)
%     M, L     the plan: bin number and segment length per frequency, as for
%              DUNVEL_LPSD_CORE; every rounded length from 1 to N
%     WIN      a window structure from DUNVEL_TAPERKIT (name and psll read)
%     OVERLAP  fraction of a segment shared with the next, 0 <= OVERLAP < 1;
%              [] for the window's recommended overlap (its rov / 100).
%              0 gives the segments of DUNVEL_LPSD_CORE
%     DETREND  'none', 'mean' or 'linear': removed from each segment before
%              it is windowed (computed from each segment's sum and first
%              moment and the window's transforms of a constant and a ramp)
%     PAIRS    P-by-2 channel numbers (a, b), or [] for none
%     LEVEL    confidence level of the density intervals, 0 < LEVEL < 1
%
%   R is a structure of:
%     Pxx, P        nf-by-C: densities (squared units of X per unit of FS) and
%                   power spectra of every channel; with OVERLAP 0 and
%                   DETREND 'none' they equal DUNVEL_LPSD_CORE's bit for bit
%     lower, upper  nf-by-C: the LEVEL confidence interval of each density
%     Pxy           nf-by-P complex: 2 mean(conj(X_a) X_b) / (FS sum(w.^2)),
%                   the cross-spectral density as SciPy's csd and MATLAB's
%                   cpsd form it
%     coherence     nf-by-P: |Pxy|^2 / (Pxx_a Pxx_b)
%     H, Hmag, Hphase  nf-by-P: the transfer function from a to b,
%                   Pxy / Pxx_a, its magnitude and phase (radians)
%     Hmag_sigma, Hphase_sigma  nf-by-P: their standard uncertainties
%     Hradius       nf-by-P: the radius of H's confidence region at LEVEL
%     Hmag_lower, Hmag_upper, Hphase_lower, Hphase_upper  nf-by-P: its
%                   bounds on the magnitude (never below 0) and the phase
%     pairs         P-by-2, as given
%     enbw, dof, K, shift  nf-by-1: noise bandwidth (units of FS), the
%                   equivalent degrees of freedom of a density, the number of
%                   segments and the samples between segment starts
%     overlap, level, coverage  the overlap used, LEVEL, and the two-sided
%                   normal coverage factor z of LEVEL (1.96 for 0.95)
%
%   Formulas:
%     nu = 2K / (1 + 2 sum_{j=1}^{K-1} (1 - j/K) rho(j)),
%     rho(j) = (sum_n w(n) w(n + jD))^2 / (sum_n w(n)^2)^2, the window's own
%       correlation at a lag of j segment starts (P. D. Welch, IEEE Trans.
%       Audio Electroacoust. AU-15, 1967; D. B. Percival and A. T. Walden,
%       Spectral Analysis for Physical Applications, 1993, chapter 6);
%     lower = nu Pxx / chi2inv((1 + LEVEL)/2, nu),
%     upper = nu Pxx / chi2inv((1 - LEVEL)/2, nu) (Percival and Walden,
%       chapter 6; J. S. Bendat and A. G. Piersol, Random Data, chapter 8);
%     Hmag_sigma = |H| sqrt((1 - g2) / (g2 nu)), Hphase_sigma =
%       sqrt((1 - g2) / (g2 nu)) radians, g2 the coherence, nu/2 independent
%       averages (Bendat and Piersol, chapter 9);
%     Hradius = sqrt(((1 - LEVEL)^(-2/(nu - 2)) - 1) Pnn / Pxx_a), Pnn =
%       max(Pxx_b - |Pxy|^2 / Pxx_a, 0): the circle about H that holds the
%       true response with probability LEVEL, from the F distribution with
%       2 and nu - 2 degrees of freedom (Bendat and Piersol, chapter 9);
%       Hmag_lower = max(Hmag - Hradius, 0), Hmag_upper = Hmag + Hradius,
%       Hphase -/+ asin(Hradius / Hmag), or -/+ pi where the circle holds 0;
%       NaN where nu <= 2.
%
%   Every call prints progress lines ("*** nx = ..."); turn them off for the
%   session with DUNVEL_QUIET(true). Ctrl-C stops a long call in Octave.
%
%   Example:
%     fs = 100;  x = randn(20000, 1);  y = 0.5 * x + 0.1 * randn(20000, 1);
%     L = [1000; 400];  m = [20; 20];   % 2 Hz and 5 Hz
%     w = dunvel_taperkit('Hanning', 64);
%     R = dunvel_lpsd_cross([x y], fs, m, L, w, [], 'mean', [1 2], 0.95);
%     gain = abs(R.H)                   % close to 0.5
%
%   See also DUNVEL_LPSD, DUNVEL_LPSD_CSD, DUNVEL_LPSD_COHERENCE,
%   DUNVEL_LPSD_TRANSFER, DUNVEL_LPSD_CORE.
