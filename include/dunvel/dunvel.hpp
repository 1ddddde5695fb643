// dunvel.hpp: the C++ interface of the toolkit: spectral windows, LPSD
// spectra on a logarithmic frequency axis, and block-continuous IIR filters
// as C++ values in namespace dunvel, over the C libraries.
//
// Errors are thrown as dunvel::error (a std::runtime_error) whose what() is
// the message in the C++ interface's words, and whose text() gives it in
// the words of Octave or Python; a call stopped by its cancellation
// callback throws dunvel::interrupted, derived from it.
// Nothing is printed on the console. This header declares no global names
// (the C headers' names, such as taperkit.h's type `window`, stay out of
// the user's scope).
#ifndef DUNVEL_DUNVEL_HPP
#define DUNVEL_DUNVEL_HPP

#include <complex>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

#include "lpsd_plan.h"

namespace dunvel {

// ---- Errors ------------------------------------------------------------------

// The surfaces of the toolkit: each names the options and some values in
// its own words ('Overlap' and [] in Octave, overlap and None in Python).
enum class surface { cpp, octave, python };

// What kind of fault an error reports, for a surface that raises a kind of
// its own for each (Python's ValueError, OSError, MemoryError).
enum class fault { value, file, memory };

// A message whose surface-dependent words stand as tokens in braces:
// {prefix}, option names such as {overlap} or {jdes}, and value words such
// as {default} or {window_names} (docs/vocabulary.md lists them);
// {cpp:text} is text only the C++ interface says (a routine's name); "{{"
// stands for a brace of the caller's own text (a file or window name). The
// message in a surface's words; text without tokens is the same on every
// surface, but Python drops a leading "### ".
std::string worded(const std::string &pattern, surface s);

// Every failure of the C++ interface; what() words it in the C++
// interface's terms, text() in any surface's.
class error : public std::runtime_error {
 public:
  // pattern : the message, with the tokens of worded()
  // kind    : what kind of fault it is
  // system  : for a file, the system's error number (errno), else 0
  explicit error(const std::string &pattern, fault kind = fault::value, int system = 0)
      : std::runtime_error(worded(pattern, surface::cpp)), pattern_(pattern), kind_(kind),
        system_(system) {}

  std::string text(surface s) const { return worded(pattern_, s); }
  const std::string &pattern() const { return pattern_; }
  fault kind() const { return kind_; }
  int system_error() const { return system_; }

 private:
  std::string pattern_;
  fault kind_;
  int system_;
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
  //          or "Kaiser" / "Flattop" for the window designed for 150 dB;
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
// dunvel::error "dunvel::lpsd_plan: ..." naming it.
// n_samples : N, number of samples of the series, >= 1
// fs        : sampling frequency, lpsd_plan_min_fs ... lpsd_plan_max_fs
// options   : window, levels and band; see lpsd_plan_options
lpsd_plan_t lpsd_plan(int64_t n_samples, double fs,
                      const lpsd_plan_options &options = lpsd_plan_options());

// Half main-lobe width of a window, in bins; an unknown window or a level
// out of range throws dunvel::error "dunvel::lpsd_halfwidth: ...".
// window : catalogue name, "Kaiser" or "Flattop", any case
// psll   : peak side-lobe level, whole dB (Kaiser and Flattop only)
// name   : out (may be null), "Kaiser" or the catalogue name chosen
double lpsd_halfwidth(const std::string &window, double psll, std::string *name = nullptr);

// ---- Spectra ---------------------------------------------------------------------

// Asked between pieces of work, on the calling thread only, at least every
// 20 ms while the spectrum's workers run; true stops the call, which then
// throws dunvel::interrupted.
using cancel_callback = std::function<bool()>;

// Told the fraction of a call's work done, 0 ... 1, on the calling thread,
// at least every half second while the call runs and 1 at its end; what it
// throws stops the call and comes out of it.
using progress_callback = std::function<void(double fraction)>;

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
  progress_callback progress;     // optional: told the fraction done, 0 ... 1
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
  std::vector<std::string> warnings;  // what the analysis warns of (fmin below the main lobe)
  std::vector<std::string> warning_patterns;  // the same for worded(), in any surface's words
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
// *warnings when warnings is not null, as message patterns (worded() gives
// them in a surface's words).
// n_samples : N, >= 1
// fs        : sampling frequency, finite, above 0
lpsd_plan_t spectrum_plan(int64_t n_samples, double fs,
                          const spectrum_options &options = spectrum_options(),
                          std::vector<std::string> *warnings = nullptr);

// ---- Series larger than memory ---------------------------------------------------

// A series read in blocks: length samples; read(first, count, out) fills out
// with samples first ... first+count-1 (count doubles) or throws. It is
// called from the calling thread only, in rising order within a pass over
// the series; a spectrum takes one pass, and one more for a whole-series
// mean (two for "linear").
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

// How a series is read in blocks; 0 takes the default.
struct block_options {
  int64_t block_size = 0;   // samples of each channel read at once; 0: 2^20 in all channels
  int64_t kernel_room = 0;  // >= 0; taken for callers of earlier versions, unused
};

// The LPSD spectrum of a series read in blocks and never held whole: what
// spectrum() gives for the same samples with the same options, bit for bit
// (spectra() of a source of one channel). A reader that throws stops the
// call, and its exception comes out.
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
//   averages (Bendat and Piersol, Random Data, chapter 9);
//   the confidence region of H at the confidence level, a circle of radius
//   r = sqrt(((1 - c)^(-2/(dof - 2)) - 1) (Pyy - |Pxy|^2/Pxx) / Pxx) about H
//   (from the F distribution, the same chapter): magnitude in
//   [max(|H| - r, 0), |H| + r], phase in arg H -/+ asin(r/|H|), or -/+ pi
//   where the circle holds 0; NaN where dof <= 2.
struct cross_result {
  spectrum_result x;                       // x's spectrum, the plan and the averaging
  std::vector<double> Pyy;                 // y's density
  std::vector<double> Pyy_lower, Pyy_upper;  // its confidence interval
  std::vector<std::complex<double>> Pxy;   // cross-spectral density
  std::vector<double> coherence;           // magnitude-squared coherence, 0 ... 1
  std::vector<std::complex<double>> H;     // transfer function from x to y
  std::vector<double> magnitude, phase;    // |H| and arg H (radians)
  std::vector<double> magnitude_sigma, phase_sigma;  // their standard uncertainties
  std::vector<double> radius;                        // radius of H's confidence region
  std::vector<double> magnitude_lower, magnitude_upper;  // its bounds on |H|, never below 0
  std::vector<double> phase_lower, phase_upper;      // its bounds on arg H (radians)
  double coverage = 0;  // two-sided normal coverage factor of the confidence level (1.96 for 0.95),
                        // for normal intervals of the sigmas; the bounds above are the region's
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

// ---- Several channels in blocks ---------------------------------------------------

// A series of C channels read in blocks: length samples per channel;
// read(first, count, out) fills out with samples first ... first+count-1
// of every channel, channel c at out + c*count, or throws. Called from the
// calling thread only, in rising order within a pass: one pass for the
// spectra, and one more for a whole-series mean (two for a line).
struct channels_source {
  int64_t length = 0;
  int32_t channels = 1;
  std::function<void(int64_t first, int64_t count, double *out)> read;
};

// How the samples of C channels lie in a file.
//   format : "npy", or raw little-endian "float64", "float32", "int16", "int32"
//   header : raw: bytes before the first sample
//   channels : raw: C, >= 1; npy: 0 takes the file's, another number must match it
//   interleaved : raw: true for frames of C samples one after another, false
//            for one channel's samples after another's
//   axis   : npy of two dimensions: the axis along which the samples run
//            (0 or 1, -1 for the last); the other holds the channels
//   count  : samples per channel to use, -1 for all the file holds
struct file_layout {
  std::string format = "npy";
  int64_t header = 0;
  int32_t channels = 0;
  bool interleaved = true;
  int32_t axis = -1;
  int64_t count = -1;
};

// A strided view of a file of raw samples (as a memory map's view lies):
// sample i of channel c at byte offset + c*channel_stride + i*sample_stride,
// strides in bytes of either sign; every byte it names must lie in the file.
struct file_view {
  std::string format = "float64";  // "float64", "float32", "int16", "int32", little-endian
  int64_t offset = 0;
  int32_t channels = 1;
  int64_t length = 0;              // samples per channel, >= 1
  int64_t channel_stride = 0, sample_stride = 8;
};

// A file of C channels as a source, opened and checked now: a header that
// does not fit the file, a shape that overflows, an unknown type or a body
// shorter than it promises throws, naming the file and the byte offset; so
// does a file that shrinks while it is read.
channels_source file_channels(const std::string &path, const file_layout &layout = file_layout());
channels_source file_channels(const std::string &path, const file_view &view);

// The estimates of spectra() for a source of C channels, read in blocks and
// never held whole, with every option of spectrum() (overlap, per-segment or
// whole-series detrending): the in-memory results for the same samples, bit
// for bit. Memory is about two blocks of C channels, a few segments in
// progress per frequency and the kept windows of the plan (a few hundred
// MB at most), whatever the length. A reader that throws stops the call and
// its exception comes out.
spectra_result spectra(const channels_source &source, double fs,
                       const spectrum_options &options = spectrum_options(),
                       const block_options &blocks = block_options());
// cross_spectra() of a source of two channels, x then y, read in blocks.
cross_result cross_spectra(const channels_source &source, double fs,
                           const spectrum_options &options = spectrum_options(),
                           const block_options &blocks = block_options());

// Live acquisition: a spectrum of C channels planned for a length (or a
// plan) ahead, fed with blocks of any size as they arrive. result() at any
// time gives the estimates over the segments completed so far (K so far per
// frequency; a frequency without one has K 0 and NaN densities), without
// analysing again what came before; memory is bounded by the plan, not by
// what was pushed. After the planned length, result() is spectra() of the
// whole series with the same options, bit for bit. A whole-series trend is
// not known while samples arrive: detrend must be "none", "segment-mean" or
// "segment-linear" (default "segment-mean").
class stream {
 public:
  // planned_length : samples per channel the plan is made for, >= 1
  // channels       : 1 ... 1024
  // fs, options    : as for spectra(); options.detrend "mean" (the spectrum
  //                  default) is taken as "segment-mean"
  stream(int64_t planned_length, int32_t channels, double fs,
         const spectrum_options &options = spectrum_options());
  ~stream();
  stream(stream &&other) noexcept;
  stream &operator=(stream &&other) noexcept;
  stream(const stream &) = delete;
  stream &operator=(const stream &) = delete;

  // count samples of every channel: sample i of channel c at
  // x[c*channel_stride + i*sample_stride]; more than the plan has left throws.
  void push(const double *x, int64_t count, int64_t channel_stride, int64_t sample_stride);
  // One channel's block (channels must be 1), or C vectors of equal length.
  void push(const std::vector<double> &x);
  void push(const std::vector<std::vector<double>> &channels);
  int64_t pushed() const;          // samples per channel so far
  int64_t planned_length() const;
  int32_t channels() const;
  const lpsd_plan_t &plan() const;
  // The estimates so far; channel 0's spectrum is channels[0].
  spectra_result result();

 private:
  struct state;
  state *s_ = nullptr;
};

// What is removed from the samples of a chunk: the whole series' mean, or
// its mean and line (i - (nx-1)/2) * slope, as the in-memory spectrum
// removes them.
struct series_trend {
  std::string detrend = "none";  // "none", "mean" or "linear" (of the whole series)
  double mean = 0;               // removed first ("mean", "linear")
  double slope = 0;              // then the line ("linear")
};

// A spectrum of C channels computed chunk by chunk apart (on the workers of
// a cluster) and combined: each chunk's state from its samples, neighbours'
// states merged in any grouping, the estimates from the state that covers
// the whole series. The plan and the averaging are those of spectra() for nx
// samples and the options; a whole-series trend ("mean", "linear") is
// measured first (chunk_trend_sums) and given as each channel's trend. The
// results equal spectra()'s within rounding (a segment cut by a chunk's edge
// is summed in two parts). States are plain doubles, to be sent anywhere; a
// state that does not fit the plan, the options or its neighbour throws.
struct chunk_request {
  int64_t nx = 0;                   // samples per channel of the whole series
  int32_t channels = 1;
  double fs = 1;
  spectrum_options options;         // threads: per chunk
  std::vector<series_trend> trends; // per channel for "mean" and "linear", else empty
};
// x : the chunk's count samples of every channel, channel c at x + c*count
std::vector<double> chunk_state(const chunk_request &request, const double *x, int64_t first,
                                int64_t count);
// a's chunk and then b's (b starting where a ends) as one state.
std::vector<double> merge_chunk_states(const chunk_request &request, const std::vector<double> &a,
                                       const std::vector<double> &b);
// The estimates of the state of the whole series.
spectra_result spectra_from_state(const chunk_request &request, const std::vector<double> &state);
// The estimates of a pair, x the first of the request's two channels and y
// the second, from the state of the whole series, as cross_spectra() gives them.
cross_result cross_from_state(const chunk_request &request, const std::vector<double> &state);

// ---- Results as text ---------------------------------------------------------------

// The toolkit's version, as the files of results hold it.
inline constexpr const char version[] = "1.0.0";

// The units written with a result: texts without commas, control characters
// or surrounding spaces.
struct result_units {
  std::string unit;                   // of the series (of x for a pair); empty: not given
  std::string y_unit;                 // of y for a pair; empty: unit's
  std::string frequency_unit = "Hz";  // of fs and f
};

// A result as CSV text, the layout Python's dunvel.load reads back into an
// equal result (docs/results.md): "# key: value" header lines (the version,
// the kind of result, the number of frequencies, the options, the units),
// a line of column names (f, pxx, ...; pxx_0, pxx_1, ... of several
// channels; _re and _im of complex values), then a row per frequency with
// every number in 17 significant digits. A result of several channels is
// written as such (pxx_0, ..., the matrices), even of one channel. A refused
// unit, a text that would break a header line, arrays that do not hold one
// value per frequency, or a stream that fails throw dunvel::error; nothing
// is written then but what the stream took before it failed.
// out : written; open it with std::ofstream(path) for a file
void write_csv(std::ostream &out, const spectrum_result &result,
               const result_units &units = result_units());
void write_csv(std::ostream &out, const spectra_result &result,
               const result_units &units = result_units());
void write_csv(std::ostream &out, const cross_result &result,
               const result_units &units = result_units());


// ---- Filters as signal-processing packages have them ----------------------------

// How a zero-phase filter extends the record at each end before its two
// passes, as scipy.signal.filtfilt does.
struct zero_phase_options {
  std::string padtype = "odd";  // "odd", "even", "constant" or "none"
  int64_t padlen = -1;          // samples added at each end; -1: the filter's default
                                // (3 (order + 1); for sections as sosfiltfilt counts)
};

// A transfer function b(z)/a(z) in the usual order, normalised by a[0], and
// its state between blocks (transposed direct form II, as
// scipy.signal.lfilter): successive blocks give what one call gives, bit for
// bit.
class ba_filter {
 public:
  // b : numerator, 1 ... 65 coefficients;  a : denominator, a[0] not 0
  // allow_unstable : take a denominator with a root on or outside the unit circle
  ba_filter(const std::vector<double> &b, const std::vector<double> &a,
            bool allow_unstable = false);

  std::vector<double> process(const std::vector<double> &block);
  void process(const double *in, double *out, int64_t n);  // out may be in
  void reset();                      // the next block starts from rest
  void set_steady_state(double x0);  // as after x0 for ever (lfilter_zi * x0)
  const std::vector<double> &state() const { return state_; }  // order values
  void set_state(const std::vector<double> &state);             // order values
  int32_t order() const { return order_; }
  const std::vector<double> &b() const { return b_; }  // normalised, order + 1
  const std::vector<double> &a() const { return a_; }  // normalised, a[0] = 1

 private:
  std::vector<double> b_, a_, state_;
  int32_t order_ = 0;
};

// A cascade of second-order sections, each (b0 + b1 z^-1 + b2 z^-2) /
// (a0 + a1 z^-1 + a2 z^-2), with its state between blocks (two values a
// section, transposed direct form II, as scipy.signal.sosfilt).
class sos_filter {
 public:
  // sos  : 6 values a section, row-major: b0 b1 b2 a0 a1 a2 (SciPy's sos array;
  //        MATLAB's sos matrix read row by row); a0 not 0
  // gain : factor on the first section's numerator (MATLAB's g of [sos, g])
  // allow_unstable : take a section with a pole on or outside the unit circle
  explicit sos_filter(const std::vector<double> &sos, double gain = 1.0,
                      bool allow_unstable = false);

  std::vector<double> process(const std::vector<double> &block);
  void process(const double *in, double *out, int64_t n);  // out may be in
  void reset();
  void set_steady_state(double x0);  // as after x0 for ever (sosfilt_zi * x0)
  const std::vector<double> &state() const { return state_; }  // 2 per section
  void set_state(const std::vector<double> &state);
  int32_t sections() const { return static_cast<int32_t>(sections_.size() / 5); }
  // The normalised sections, 6 values each (a0 = 1, the gain in the first).
  std::vector<double> sos() const;

 private:
  std::vector<double> sections_, state_;  // 5 values a section: b0 b1 b2 a1 a2
};

// Zero-phase filtering as scipy.signal.filtfilt (method "pad") and
// sosfiltfilt: the record extended at both ends, filtered forward from the
// steady state at its first value and backward from the steady state at the
// last value of the forward pass, the extension cut off. The record must be
// longer than the padding.
std::vector<double> filtfilt(const ba_filter &filter, const std::vector<double> &x,
                             const zero_phase_options &options = zero_phase_options());
std::vector<double> filtfilt(const sos_filter &filter, const std::vector<double> &x,
                             const zero_phase_options &options = zero_phase_options());
// x, y : n samples each (y may be x)
void filtfilt(const ba_filter &filter, const double *x, double *y, int64_t n,
              const zero_phase_options &options = zero_phase_options());
void filtfilt(const sos_filter &filter, const double *x, double *y, int64_t n,
              const zero_phase_options &options = zero_phase_options());

// ---- Filters ---------------------------------------------------------------------

// An IIR filter record and its state: successive blocks continue where the
// last one ended, as with dunvel_iirfilter, in the record's own order and
// rule (b[0] taken as 1, no stability check); ba_filter and sos_filter take
// the usual order, normalise and check. With N = b.size() taps and g = gain:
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

  friend void iir_set_state(iir_filter *filter, const std::vector<double> &histin,
                            const std::vector<double> &histout);
};

// ==== Routines for surfaces that carry out the steps themselves ==================
//
// What a binding or a distributed driver needs beyond the analyses above: a
// plan of one's own carried out, the pieces of a spectrum computed chunk by
// chunk, the window figures behind them, and a filter's state. Errors are
// thrown as dunvel::error in plain words that name no routine; nothing is
// printed.

// The catalogue name of a window name in any case or under another
// library's name ("hann", "boxcar"); empty when there is none.
std::string catalogue_name(const std::string &name);

// Why a window request cannot be met, in plain words; empty when it can.
// kind : "Kaiser", "Flattop" (any case) or a catalogue name
// psll : the level of a Kaiser (25 ... 250 dB) or Flattop request
std::string window_refusal(const std::string &kind, double psll);

// P, Pxx and enbw of a plan of one's own, one value per frequency.
struct core_result {
  std::vector<double> P;     // power spectrum, units of x squared
  std::vector<double> Pxx;   // power spectral density, units of x squared per unit of fs
  std::vector<double> enbw;  // equivalent noise bandwidth, units of fs
};

// The plan (m, L) carried out on x in consecutive segments, K = nx // L of
// them per frequency, nothing removed: what lpsd_core of the commands gives.
// x, nx  : the series, nx >= 1 samples; read only
// fs     : sampling frequency, above 0
// m, L   : nf bin numbers and segment lengths (rounded lengths 1 ... nx)
// window : "Kaiser", "Flattop" or a catalogue name, any case; psll its level
core_result lpsd_core(const double *x, int64_t nx, double fs, const double *m, const double *L,
                      int64_t nf, const std::string &window, double psll,
                      const cancel_callback &cancel = cancel_callback());
// The same of a series read in blocks; the numbers of the series in memory.
core_result lpsd_core(const series_source &source, double fs, const double *m, const double *L,
                      int64_t nf, const std::string &window, double psll,
                      const block_options &blocks = block_options(),
                      const cancel_callback &cancel = cancel_callback());

// A chunk's part of the trend: the sum of its samples and, for the line
// (line true, mean the whole series'), the sums of t (x - mean) and t^2
// over its samples, t = i - (nx-1)/2. A sample that is not finite throws,
// naming its index in the series.
struct trend_sums {
  double sum = 0, tx = 0, tt = 0;
};
trend_sums chunk_trend_sums(const double *x, int64_t first, int64_t count, int64_t nx,
                            double mean, bool line);

// The confidence interval at level (above 0, below 1) of n densities S with
// dof degrees of freedom each, into lower and upper (n each).
void density_interval(const double *S, const double *dof, int64_t n, double level,
                      std::vector<double> *lower, std::vector<double> *upper);

// Whether every pole of the filter lies inside the unit circle.
bool iir_stable(const iir_filter &filter);
// Sets the histories: the ntaps()-1 inputs and outputs before the next
// block, oldest first (as histin() and histout() give them).
void iir_set_state(iir_filter *filter, const std::vector<double> &histin,
                   const std::vector<double> &histout);

}  // namespace dunvel

#endif  // DUNVEL_DUNVEL_HPP
