// dunvel.hpp: the C++ interface of the toolkit: spectral windows, LPSD
// spectra on a logarithmic frequency axis, and block-continuous IIR filters
// as C++ values in namespace dunvel, over the C libraries.
//
// Errors are thrown as dunvel::error (a std::runtime_error) whose what() is
// the message text the commands give for the same fault; a call stopped by
// its cancellation callback throws dunvel::interrupted, derived from it.
// Nothing is printed on the console. This header declares no global names
// (the C headers' names, such as taperkit.h's type `window`, stay out of
// the user's scope).
#ifndef DUNVEL_DUNVEL_HPP
#define DUNVEL_DUNVEL_HPP

#include <complex>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "lpsd_plan.h"

namespace dunvel {

// ---- Errors ------------------------------------------------------------------

// Every failure of the C++ interface; what() is the command's message text.
class error : public std::runtime_error {
 public:
  explicit error(const std::string &message) : std::runtime_error(message) {}
};

// A spectrum stopped because its cancellation callback asked to stop.
class interrupted : public error {
 public:
  explicit interrupted(const std::string &message) : error(message) {}
};

// ---- Windows -------------------------------------------------------------------

// One sampled spectral window with its figures of merit: a value that owns
// its samples.
class window {
 public:
  // kind   : a catalogue name or another library's name for one ("hann"),
  //          or "Kaiser" / "Flattop" for the window designed for 120 dB;
  //          any case
  // length : number of samples, >= 1
  window(const std::string &kind, int32_t length);
  // kind   : "Kaiser" (psll a level of 25 ... 250 dB) or "Flattop" (the
  //          catalogue flat-top window that just exceeds psll), any case;
  //          for a catalogue name psll is ignored
  // length : number of samples, >= 1;  psll : peak side-lobe level, dB
  window(const std::string &kind, int32_t length, double psll);

  // The 31 catalogue names, by window number.
  static std::vector<std::string> names();

  const std::string &name() const { return name_; }  // "Kaiser" or the catalogue name
  double alpha() const { return alpha_; }            // Kaiser parameter (0 otherwise)
  double psll() const { return psll_; }              // peak side-lobe level, dB
  double rov() const { return rov_; }                // recommended overlap, percent
  double nenbw() const { return nenbw_; }            // normalised noise bandwidth, bins
  double w3db() const { return w3db_; }              // 3 dB bandwidth, bins
  double flatness() const { return flatness_; }      // amplitude flatness, dB
  double ws() const { return ws_; }                  // sum of the samples
  double ws2() const { return ws2_; }                // sum of the squared samples
  int32_t length() const { return static_cast<int32_t>(samples_.size()); }
  const std::vector<double> &samples() const { return samples_; }

 private:
  std::string name_;
  double alpha_ = 0, psll_ = 0, rov_ = 0, nenbw_ = 0, w3db_ = 0, flatness_ = 0;
  double ws_ = 0, ws2_ = 0;
  std::vector<double> samples_;
};

// ---- Frequency plans ---------------------------------------------------------------

// The frequency plan of a series (lpsd_plan.h describes it), as
// dunvel_lpsd_plan makes it; a value the plan cannot be made for throws
// dunvel::error "### lpsd_plan: ..." naming it.
// n_samples : N, number of samples of the series, >= 1
// fs        : sampling frequency, lpsd_plan_min_fs ... lpsd_plan_max_fs
// options   : window, levels and band; see lpsd_plan_options
lpsd_plan_t lpsd_plan(int64_t n_samples, double fs,
                      const lpsd_plan_options &options = lpsd_plan_options());

// Half main-lobe width of a window, in bins; an unknown window or a level
// out of range throws dunvel::error "### lpsd_halfwidth: ...".
// window : catalogue name, "Kaiser" or "Flattop", any case
// psll   : peak side-lobe level, whole dB (Kaiser and Flattop only)
// name   : out (may be null), "Kaiser" or the catalogue name chosen
double lpsd_halfwidth(const std::string &window, double psll, std::string *name = nullptr);

// ---- Spectra ---------------------------------------------------------------------

// Asked between pieces of work, on the calling thread only, at least every
// 20 ms while the spectrum's workers run; true stops the call, which then
// throws dunvel::interrupted.
using cancel_callback = std::function<bool()>;

// The options of dunvel_lpsd, with its defaults. A zero fmin or fmax asks
// for the default band edge.
struct spectrum_options {
  std::string window = "Kaiser";  // "Kaiser", "Flattop" or a catalogue name, any case
  double psll = 150;              // whole dB: 25 ... 250 (Kaiser), 0 ... 248 (Flattop)
  double jdes = 1000;             // desired number of frequencies, whole, >= 2
  double kdes = 100;              // desired number of averages, >= 1
  double kmin = 2;                // least number of averages, whole, >= 1
  double fmin = 0;                // lowest frequency, units of fs; 0: default
  double fmax = 0;                // highest frequency, at most fs/2; 0: default
  double overlap = -1;            // fraction of a segment shared with the next, 0 ... below 1;
                                  // negative: the window's recommended overlap (rov / 100)
  std::string detrend = "mean";   // "none", "mean", "linear" (the whole series), or
                                  // "segment-mean", "segment-linear" (each segment), any case
  double confidence = 0.68;       // level of the intervals lower and upper, above 0, below 1
  int32_t threads = 0;            // threads at most; 0: as many as the work is worth
  cancel_callback cancel;         // optional
};

// The spectrum and, per frequency, its plan (column j of every vector).
struct spectrum_result {
  std::vector<double> Pxx;   // power spectral density, units of x squared per unit of fs
  std::vector<double> f;     // frequencies, units of fs
  std::vector<double> P;     // power spectrum, units of x squared
  std::vector<double> enbw;  // equivalent noise bandwidth, units of fs (Pxx = P / enbw)
  std::vector<double> r;     // resolution fs/L, units of fs
  std::vector<double> L;     // segment length, samples
  std::vector<double> m;     // bin number f/r
  std::vector<double> K;     // number of segments averaged, floor((N - L)/shift) + 1
  std::vector<double> shift; // samples between segment starts, D = round((1 - overlap) L)
  std::vector<double> dof;   // equivalent degrees of freedom of each density
  std::vector<double> lower, upper;  // the confidence interval of each density
  double overlap = 0;         // the overlap used
  double confidence = 0;      // the level of lower and upper
  double fmin = 0, fmax = 0;  // the band used
  double halfwidth = 0;       // the window's half main-lobe width, bins
  std::string window;         // "Kaiser" or the catalogue window used
  std::string detrend;        // the detrend mode, in lower case
  std::vector<std::string> warnings;  // what dunvel_lpsd warns of (fmin below the main lobe)
};

// The LPSD spectrum of a series, as dunvel_lpsd computes it in Octave for
// one channel (the same plan, window, detrending, segments and intervals,
// bit for bit).
// x, nx : the series, nx >= 1 samples, finite; read only, not copied
//         unless a detrend mode needs a detrended copy
// fs    : sampling frequency, finite, above 0
spectrum_result spectrum(const double *x, int64_t nx, double fs,
                         const spectrum_options &options = spectrum_options());
spectrum_result spectrum(const std::vector<double> &x, double fs,
                         const spectrum_options &options = spectrum_options());

// The frequency plan that spectrum() makes for a series of n_samples
// samples, with spectrum()'s checks of fs and the plan options (window,
// psll, jdes, kdes, kmin, fmin, fmax; the others are not read) and its
// messages; what it warns of (fmin below the main lobe) is added to
// *warnings when warnings is not null.
// n_samples : N, >= 1
// fs        : sampling frequency, finite, above 0
lpsd_plan_t spectrum_plan(int64_t n_samples, double fs,
                          const spectrum_options &options = spectrum_options(),
                          std::vector<std::string> *warnings = nullptr);

// ---- Series larger than memory ---------------------------------------------------

// A series read in blocks: length samples; read(first, count, out) fills out
// with samples first ... first+count-1 (count doubles) or throws. It is
// called from the calling thread only, in rising order within a pass over
// the series; a spectrum takes one pass per group of frequencies whose
// kernels fit its kernel room, and one more (two for "linear") to detrend.
struct series_source {
  int64_t length = 0;
  std::function<void(int64_t first, int64_t count, double *out)> read;
};

// A file of samples as a source, opened and checked now (the samples it
// promises are there): raw little-endian "float64", "float32", "int16" or
// "int32" samples after header bytes, or an "npy" file (header 0); the
// first count samples, or every one the file holds for count -1. A file
// that cannot be read, or holds fewer than count samples, throws, naming
// the file and the byte offset.
series_source file_source(const std::string &path, const std::string &format = "npy",
                          int64_t header = 0, int64_t count = -1);

// How a series is read in blocks; 0 takes the default. Memory stays about
// 2 (block_size + 2047) samples and 2 kernel_room doubles of kernels,
// whatever the series' length.
struct block_options {
  int64_t block_size = 0;   // samples read at once; 0: 2^20
  int64_t kernel_room = 0;  // kernel samples one pass holds, >= 2048; 0: 16 blocks
};

// The LPSD spectrum of a series read in blocks and never held whole: what
// spectrum() gives for the same samples in consecutive segments (overlap
// 0: a negative overlap, the default, asks for it here; a positive one is
// refused), detrend "none", "mean" or "linear" of the whole series. P and
// Pxx equal the in-memory ones, K and enbw exactly. A reader that throws
// stops the call, and its exception comes out.
spectrum_result spectrum(const series_source &source, double fs,
                         const spectrum_options &options = spectrum_options(),
                         const block_options &blocks = block_options());

// The estimates of a pair of series x (the input) and y (the output), one
// value per frequency; x holds x's density, its interval and the plan, the
// segments and the degrees of freedom, as spectrum() gives them for x.
//   Pxy = 2 mean(conj(X) Y) / (fs sum(w^2)), as scipy.signal.csd forms it;
//   coherence = |Pxy|^2 / (Pxx Pyy);  H = Pxy / Pxx;
//   magnitude_sigma = |H| sqrt((1 - g2) / (g2 dof)), phase_sigma =
//   sqrt((1 - g2) / (g2 dof)) radians, g2 the coherence, dof/2 independent
//   averages (Bendat and Piersol, Random Data, chapter 9).
struct cross_result {
  spectrum_result x;                       // x's spectrum, the plan and the averaging
  std::vector<double> Pyy;                 // y's density
  std::vector<double> Pyy_lower, Pyy_upper;  // its confidence interval
  std::vector<std::complex<double>> Pxy;   // cross-spectral density
  std::vector<double> coherence;           // magnitude-squared coherence, 0 ... 1
  std::vector<std::complex<double>> H;     // transfer function from x to y
  std::vector<double> magnitude, phase;    // |H| and arg H (radians)
  std::vector<double> magnitude_sigma, phase_sigma;  // their standard uncertainties
  double coverage = 0;  // two-sided normal coverage factor of the confidence level (1.96 for 0.95)
};

// The cross-spectral density, coherence and transfer function of x and y
// (as dunvel_lpsd_csd, dunvel_lpsd_coherence and dunvel_lpsd_transfer give
// them in Octave), with the options of spectrum().
// x, y, nx : the two series, nx >= 1 samples each, finite; read only
// fs       : sampling frequency, finite, above 0
cross_result cross_spectra(const double *x, const double *y, int64_t nx, double fs,
                           const spectrum_options &options = spectrum_options());
cross_result cross_spectra(const std::vector<double> &x, const std::vector<double> &y, double fs,
                           const spectrum_options &options = spectrum_options());

// The spectra of C channels analysed together on one plan, as dunvel_lpsd
// gives them in Octave for an N-by-C matrix. With nf frequencies, the
// element of channels a and b at frequency j of Pxy and coherence is at
// [(a*C + b)*nf + j] (a C-by-C-by-nf array, row-major):
//   Pxy(a, b) = 2 mean(conj(X_a) X_b) / (fs sum(w^2)), Pxy(b, a) its
//   conjugate, Pxy(a, a) channel a's density (imaginary part 0);
//   coherence(a, b) = |Pxy(a, b)|^2 / (Pxx_a Pxx_b), 1 where a = b.
struct spectra_result {
  std::vector<spectrum_result> channels;   // channel c's spectrum as spectrum() gives it alone
  std::vector<std::complex<double>> Pxy;   // the cross-spectral matrix, C*C*nf
  std::vector<double> coherence;           // the coherence matrix, C*C*nf
};

// The spectra of several channels in one call, with the options of
// spectrum(); with one channel, channels[0] is spectrum()'s result.
// x        : n*channels samples, column-major: channel c at x + c*n; finite;
//            read only, not copied unless a detrend mode needs a detrended copy
// n        : samples per channel, >= 1
// channels : 1 ... 1024
// fs       : sampling frequency, finite, above 0
spectra_result spectra(const double *x, int64_t n, int32_t channels, double fs,
                       const spectrum_options &options = spectrum_options());
// x : one vector of samples per channel, all equally long
spectra_result spectra(const std::vector<std::vector<double>> &x, double fs,
                       const spectrum_options &options = spectrum_options());

// ---- Filters ---------------------------------------------------------------------

// An IIR filter and its state: successive blocks continue where the last
// one ended, as with dunvel_iirfilter. With N = b.size() taps and g = gain:
//   y(t) = g*(a[0]x(t) + ... ) - (b[1]y(t-1) + ... + b[N-1]y(t-N+1)),
// b[0] standing for 1.
class iir_filter {
 public:
  // a    : numerator, 1 ... b.size() coefficients
  // b    : denominator, 1 ... 40 coefficients (b[0] taken as 1)
  // gain : factor on every numerator coefficient
  iir_filter(const std::vector<double> &a, const std::vector<double> &b, double gain = 1.0);

  // Filters the next block of the stream.
  std::vector<double> process(const std::vector<double> &block);
  // in, out : n samples each (out may not overlap in)
  void process(const double *in, double *out, int64_t n);
  // Filters a block forward and then backward in time (zero phase), from the
  // present state; afterwards the state is the backward pass's, as with
  // dunvel_filtfilt. At most 2147483647 samples.
  std::vector<double> filtfilt(const std::vector<double> &block);
  // Clears the histories: the next block starts from rest.
  void reset();

  int32_t ntaps() const;
  const std::vector<double> &a() const { return a_; }
  const std::vector<double> &b() const { return b_; }
  double gain() const { return gain_; }
  // The N-1 inputs and outputs before the next block, oldest first.
  std::vector<double> histin() const;
  std::vector<double> histout() const;

 private:
  std::vector<double> a_, b_;
  double gain_;
  std::vector<double> histin_, histout_;  // the engine's record state, 40 places
};

}  // namespace dunvel

#endif  // DUNVEL_DUNVEL_HPP
