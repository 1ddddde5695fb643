// _core.cpp: the binding of the dunvel libraries for Python. It turns NumPy
// arrays and Python values into the libraries' plain records, releases the
// GIL around long work, and raises the libraries' failures as Python
// exceptions with their message text. The argument checks that a Python user
// sees first live in the pure-Python layer; the checks here only guarantee
// that no library routine reads or writes past an array.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "dunvel/dunvel.hpp"
#include "filter.h"
#include "lpsd.h"
#include "lpsd_cross.h"
#include "lpsd_source.h"
#include "lpsd_plan.h"
#include "lpsd_stats.h"
#include "taperkit.h"

namespace py = pybind11;

namespace {

using Vector = py::array_t<double, py::array::c_style>;

// A message of the libraries or the C++ API as a Python user reads it:
// without the name of the routine or command that gave it ("### lpsd_plan: ",
// "dunvel_lpsd: ") and with the Python spelling of what it names.
std::string python_words(std::string text) {
  for (;;) {
    const bool hashes = text.rfind("### ", 0) == 0;
    if (!hashes && text.rfind("dunvel_", 0) != 0) break;
    const size_t start = hashes ? 4 : 0;
    const size_t colon = text.find(": ", start);
    const size_t space = text.find(' ', start);
    if (colon == std::string::npos || space < colon) {
      text.erase(0, start);  // "### " before a sentence, not before a routine's name
      break;
    }
    text.erase(0, colon + 2);
    text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size()
                                                                   : text.find_first_not_of(' '));
  }
  static const std::pair<const char *, const char *> spellings[] = {
      {"'Jdes'", "jdes"},           {"'Kdes'", "kdes"},
      {"'Kmin'", "kmin"},           {"Kmin =", "kmin ="},
      {"'PSLL'", "psll"},           {"PSLL", "psll"},
      {"'Overlap'", "overlap"},     {"'Detrend'", "detrend"},
      {"'Confidence'", "confidence"}, {"'fmin'", "fmin"},
      {"'fmax'", "fmax"},           {"'threads'", "threads"},
      {"'block_size'", "block_size"}, {"'kernel_room'", "kernel_room"},
      {"n_samples", "n"},           {"([] for the default)", "(None for the default)"},
      {"or [] for", "or None for"}, {"a name of dunvel_taperkit()", "a name of dunvel.window_names()"},
  };
  for (const auto &[octave, python] : spellings) {
    const std::string from(octave), to(python);
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }
  return text;
}

// The errno value whose reason (strerror) ends a file's message, as in
// "cannot open 'x.npy': No such file or directory"; 0 when none does.
int system_reason(const std::string &text) {
  const size_t colon = text.rfind(": ");
  if (colon == std::string::npos) return 0;
  const std::string reason = text.substr(colon + 2);
  for (int code = 1; code < 200; ++code) {
    char buffer[256];
    const char *said = strerror_r(code, buffer, sizeof buffer);  // GNU: may not use buffer
    if (reason == said) return code;
  }
  return 0;
}

// Raises kind (a Python exception type) with a library's message in Python's
// words, decoded as UTF-8 with any undecodable byte shown as \xNN, so that
// the text reaches Python whatever a file's name or header held. An OSError
// whose message ends in the system's reason becomes the subclass Python
// gives that reason (FileNotFoundError, PermissionError, ...), with errno
// set. Every message of the libraries and the C++ API reaches Python
// through here.
[[noreturn]] void raise_with(PyObject *kind, const std::string &text) {
  const std::string words = python_words(text);
  const int code = kind == PyExc_OSError ? system_reason(words) : 0;
  py::object value = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeUTF8(words.data(), static_cast<Py_ssize_t>(words.size()), "backslashreplace"));
  if (!value) throw py::error_already_set();
  py::object type = py::reinterpret_borrow<py::object>(kind);
  if (code != 0) type = py::type::of(py::handle(PyExc_OSError)(code, ""));
  py::object failure = type(value);
  if (code != 0) failure.attr("errno") = code;
  PyErr_SetObject(type.ptr(), failure.ptr());
  throw py::error_already_set();
}

// Raises a failure of the C++ API: OSError for a file that cannot be read,
// else ValueError, with its text through raise_with.
[[noreturn]] void raise_from(const dunvel::error &failure) {
  const std::string text = failure.what();
  const bool file = text.rfind("### lpsd_file", 0) == 0;
  raise_with(file ? PyExc_OSError : PyExc_ValueError, text);
}

// ---- Library messages --------------------------------------------------------

// The libraries report a failure as one line on the standard error stream.
// Around a short library call the stream is redirected into a scratch file,
// so that the line becomes the text of a Python exception instead of console
// noise. One capture at a time, the stream being the process's; a capture is
// only ever held with the GIL and never across a release of it, so that
// threads waiting for one another cannot deadlock.
class StderrCapture {
 public:
  explicit StderrCapture(bool pass_through) {
    if (pass_through) return;
    lock_ = std::unique_lock<std::mutex>(mutex());
    std::fflush(stderr);
    scratch_ = std::tmpfile();
    if (scratch_ == nullptr) return;
    saved_ = ::dup(STDERR_FILENO);
    if (saved_ >= 0 && ::dup2(::fileno(scratch_), STDERR_FILENO) < 0) {
      ::close(saved_);
      saved_ = -1;
    }
  }
  ~StderrCapture() { finish(); }
  StderrCapture(const StderrCapture &) = delete;
  StderrCapture &operator=(const StderrCapture &) = delete;

  // Ends the capture and gives what was written, without the trailing line
  // end.
  std::string text() {
    std::string out;
    const bool captured = saved_ >= 0;
    restore_stream();
    if (captured) {
      std::rewind(scratch_);
      char buffer[512];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, scratch_)) > 0) out.append(buffer, n);
    }
    finish();
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }

 private:
  static std::mutex &mutex() {
    static std::mutex m;
    return m;
  }
  void restore_stream() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  void finish() {
    restore_stream();
    if (scratch_ != nullptr) std::fclose(scratch_);
    scratch_ = nullptr;
    if (lock_.owns_lock()) lock_.unlock();
  }

  std::unique_lock<std::mutex> lock_;
  std::FILE *scratch_ = nullptr;
  int saved_ = -1;
};

// The message of a failed library call: what it wrote, else a fallback.
std::string failure_text(StderrCapture &capture, const std::string &fallback) {
  std::string text = capture.text();
  return text.empty() ? fallback : text;
}

// ---- Arrays --------------------------------------------------------------------

// A one-dimensional float64 array, refused with the argument's name otherwise.
const double *vector_data(const Vector &v, const char *name, py::ssize_t *size) {
  if (v.ndim() != 1) throw py::value_error(std::string(name) + " must be one-dimensional");
  *size = v.shape(0);
  return v.data();
}

// A plan's bin numbers m and segment lengths L, both one-dimensional and
// equally long (nf each).
struct PlanData {
  const double *m;
  const double *L;
  py::ssize_t nf;
};
PlanData plan_data(const Vector &bins, const Vector &lengths) {
  py::ssize_t nm = 0, nl = 0;
  const double *m = vector_data(bins, "m", &nm);
  const double *L = vector_data(lengths, "L", &nl);
  if (nm != nl) throw py::value_error("m and L must be equally long");
  return PlanData{m, L, nm};
}

// A new one-dimensional float64 array of n elements.
Vector new_vector(py::ssize_t n) { return Vector(n); }

Vector copy_vector(const std::vector<double> &values) {
  Vector out = new_vector(static_cast<py::ssize_t>(values.size()));
  if (!values.empty()) std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(double));
  return out;
}

// ---- Windows -------------------------------------------------------------------

// The request set_window takes for a window name: "Kaiser", "Flattop" or a
// catalogue name, exactly.
int32_t window_request(const std::string &name) {
  if (name == "Kaiser") return TAPERKIT_KAISER_REQUEST;
  if (name == "Flattop") return TAPERKIT_FLATTOP_REQUEST;
  const int32_t type = getWinNum(name.c_str());
  if (type < 0) throw py::value_error("unknown window '" + name + "'");
  return type;
}

// The catalogue name of a window given in any case or under another name
// ("hann", "boxcar", ...); None when there is none.
py::object catalogue_name(const std::string &name) {
  if (name.find('\0') != std::string::npos) return py::none();
  const int32_t number = lookupWinNum(name.c_str());
  if (number < 0) return py::none();
  return py::str(winName(number));
}

py::list window_names() {
  py::list names;
  for (int32_t i = 0; i < getNwins(); ++i) names.append(winName(i));
  return names;
}

// Selects and samples a window: name is a catalogue name, "Kaiser" or
// "Flattop" (exactly); psll is used by the last two.
py::dict make_window(const std::string &name, int64_t n, double psll, bool verbose) {
  if (n < 1 || n > std::numeric_limits<int32_t>::max())
    throw py::value_error("n must lie between 1 and 2147483647");
  const int32_t type = window_request(name);
  taperkit w;
  std::memset(&w, 0, sizeof w);
  Vector samples = new_vector(static_cast<py::ssize_t>(n));
  w.nfft = static_cast<int32_t>(n);
  w.win = nullptr;
  int32_t win_no;
  {
    StderrCapture capture(verbose);
    win_no = set_window(&w.win_alpha, type, psll, w.name, &w.psll, &w.rov, &w.nenbw, &w.w3db,
                        &w.flatness);
    if (win_no < -9) raise_with(PyExc_ValueError, failure_text(capture, "window selection failed"));
  }
  // Sampling runs without the GIL (a long Kaiser window takes a while) and
  // outside the capture, which may be held only with the GIL. With the
  // length checked it fails only when memory runs out.
  int32_t status;
  {
    py::gil_scoped_release release;
    status = makewin(&w, 0, win_no);
  }
  if (status != 0) {
    std::free(w.win);
    throw std::bad_alloc();
  }
  std::memcpy(samples.mutable_data(), w.win, static_cast<size_t>(n) * sizeof(double));
  std::free(w.win);

  py::dict out;
  out["name"] = std::string(w.name);
  out["alpha"] = w.win_alpha;
  out["psll"] = w.psll;
  out["rov"] = w.rov;
  out["nenbw"] = w.nenbw;
  out["w3db"] = w.w3db;
  out["flatness"] = w.flatness;
  out["ws"] = w.ws;
  out["ws2"] = w.ws2;
  out["samples"] = samples;
  return out;
}

// ---- Frequency plan ------------------------------------------------------------

// The plan's options, into the plan's own record or a spectrum's, which name
// them alike (with counts of their own types).
template <typename Options>
void set_plan_options(Options *options, const std::string &window, double psll, double jdes,
                      double kdes, double kmin, double fmin, double fmax) {
  options->window = window;
  options->psll = psll;
  options->jdes = static_cast<decltype(options->jdes)>(jdes);
  options->kdes = kdes;
  options->kmin = static_cast<decltype(options->kmin)>(kmin);
  options->fmin = fmin;
  options->fmax = fmax;
}

// The plan's fields, from the plan's own record or a spectrum's.
template <typename Plan>
void put_plan_fields(py::dict *out, const Plan &plan) {
  (*out)["f"] = copy_vector(plan.f);
  (*out)["r"] = copy_vector(plan.r);
  (*out)["m"] = copy_vector(plan.m);
  (*out)["L"] = copy_vector(plan.L);
  (*out)["K"] = copy_vector(plan.K);
  (*out)["fmin"] = plan.fmin;
  (*out)["fmax"] = plan.fmax;
  (*out)["halfwidth"] = plan.halfwidth;
  (*out)["window"] = plan.window;
}

py::dict make_plan(int64_t n, double fs, const std::string &window, double psll, int64_t jdes,
                   double kdes, int64_t kmin, double fmin, double fmax, bool verbose) {
  const int64_t int32_max = std::numeric_limits<int32_t>::max();
  if (jdes < 2 || jdes > int32_max) throw py::value_error("jdes must lie between 2 and 2147483647");
  if (kmin < 1 || kmin > int32_max) throw py::value_error("kmin must lie between 1 and 2147483647");
  dunvel::lpsd_plan_options options;
  set_plan_options(&options, window, psll, static_cast<double>(jdes), kdes,
                   static_cast<double>(kmin), fmin, fmax);
  dunvel::lpsd_plan_t plan;
  std::string reason;
  if (dunvel::lpsd_plan(n, fs, options, &plan, &reason) != 0) {
    if (reason.empty()) reason = "the frequency plan could not be made";
    if (verbose) PySys_WriteStderr("### lpsd_plan: %.400s\n", reason.c_str());
    raise_with(PyExc_ValueError, reason);
  }
  py::dict out;
  put_plan_fields(&out, plan);
  return out;
}

// ---- LPSD core ------------------------------------------------------------------

// Asked by the engine, from the calling thread, between pieces of work: runs
// Python's signal handlers, so that Ctrl-C stops a long call. The exception a
// handler raises stays set until the call has returned.
struct SignalCheck {
  bool raised = false;
};

int check_signals(void *user) {
  py::gil_scoped_acquire hold;
  if (PyErr_CheckSignals() == 0) return 0;
  static_cast<SignalCheck *>(user)->raised = true;
  return 1;
}

// Selects the window for a request, before any long work, so that a refusal
// comes with the library's own text; win_no (may be null) receives its number.
taperkit select_window(int32_t type, double psll, bool verbose, int32_t *win_no = nullptr) {
  taperkit selected;
  int32_t number = 0;
  StderrCapture capture(verbose);
  if (lpsd_select_window(type, psll, &selected, &number) != LPSD_OK)
    raise_with(PyExc_ValueError, failure_text(capture, "window selection failed"));
  if (win_no != nullptr) *win_no = number;
  return selected;
}

// The engine's failure codes as Python exceptions.
[[noreturn]] void raise_lpsd_failure(int32_t status) {
  switch (status) {
    case LPSD_BAD_ARGUMENT:
      throw py::value_error("a segment length or bin number is out of range");
    case LPSD_WINDOW_FAILED:
    case LPSD_NO_MEMORY:
      throw std::bad_alloc();
    default:
      throw std::runtime_error("the engine failed with code " + std::to_string(status));
  }
}

// Runs the plan (m, L) on x with the named window; (P, Pxx, enbw).
py::tuple lpsd_core(const Vector &series, double fs, const Vector &bins, const Vector &lengths,
                    const std::string &window, double psll, bool verbose) {
  py::ssize_t nx = 0;
  const double *x = vector_data(series, "x", &nx);
  const auto [m, L, nm] = plan_data(bins, lengths);
  const int32_t type = window_request(window);
  select_window(type, psll, verbose);
  Vector P = new_vector(nm), Pxx = new_vector(nm), enbw = new_vector(nm);
  SignalCheck signals;
  int32_t status;
  {
    py::gil_scoped_release release;
    status = lpsd_run(enbw.mutable_data(), P.mutable_data(), Pxx.mutable_data(), x, nx, m, L, nm,
                      fs, type, psll, 0, &check_signals, &signals);
  }
  if (signals.raised) throw py::error_already_set();
  if (status != LPSD_OK) raise_lpsd_failure(status);
  return py::make_tuple(P, Pxx, enbw);
}

// ---- Several channels ----------------------------------------------------------

using Channels = py::array_t<double, py::array::c_style>;
using Pairs = py::array_t<int32_t, py::array::c_style>;
using ComplexRows = py::array_t<std::complex<double>, py::array::c_style>;

py::array_t<double> new_rows(py::ssize_t rows, py::ssize_t cols) {
  return py::array_t<double>({rows, cols});
}

// Runs the several-channel engine on channels (C rows of N samples, which is
// the engine's layout) for the pairs (P rows of two 0-based channels), and
// gives every estimate as a dict: rows per channel or per pair, one column
// per frequency.
py::dict lpsd_cross(const Channels &channels, double fs, const Vector &bins,
                    const Vector &lengths, const std::string &window, double psll,
                    double overlap, int32_t detrend, const Pairs &pairs, double level,
                    bool verbose) {
  if (channels.ndim() != 2) throw py::value_error("x must hold one channel per row");
  if (pairs.ndim() != 2 || pairs.shape(1) != 2) throw py::value_error("pairs must be P-by-2");
  const auto [m, L, nm] = plan_data(bins, lengths);
  const py::ssize_t C = channels.shape(0), nx = channels.shape(1), P = pairs.shape(0);
  const int32_t type = window_request(window);
  int32_t win_no = 0;
  const taperkit selected = select_window(type, psll, verbose, &win_no);
  auto psd = new_rows(C, nm), ps = new_rows(C, nm), lower = new_rows(C, nm),
       upper = new_rows(C, nm), coherence = new_rows(P, nm), magnitude = new_rows(P, nm),
       phase = new_rows(P, nm), magnitude_sigma = new_rows(P, nm), phase_sigma = new_rows(P, nm);
  ComplexRows csd({P, nm}), H({P, nm});
  Vector enbw = new_vector(nm), dof = new_vector(nm);
  py::array_t<int64_t> K(nm), shift(nm);
  lpsd_cross_options options;
  lpsd_cross_defaults(&options);
  options.overlap = overlap;
  options.detrend = detrend;
  options.npairs = static_cast<int32_t>(P);
  options.pairs = pairs.data();
  SignalCheck signals;
  options.cancel = &check_signals;
  options.cancel_user = &signals;
  lpsd_cross_result result = {psd.mutable_data(), ps.mutable_data(),
                              reinterpret_cast<double *>(csd.mutable_data()), nullptr,
                              enbw.mutable_data(), dof.mutable_data(), K.mutable_data(),
                              shift.mutable_data()};
  lpsd_cross_estimates estimates = {lower.mutable_data(), upper.mutable_data(),
                                    coherence.mutable_data(),
                                    reinterpret_cast<double *>(H.mutable_data()),
                                    magnitude.mutable_data(), phase.mutable_data(),
                                    magnitude_sigma.mutable_data(), phase_sigma.mutable_data()};
  int32_t status;
  {
    py::gil_scoped_release release;
    status = lpsd_cross_compute(channels.data(), nx, static_cast<int32_t>(C), m, L, nm, fs,
                                &selected, win_no, &options, &result);
    if (status == LPSD_OK)
      status = lpsd_cross_estimate(&result, nm, static_cast<int32_t>(C), pairs.data(),
                                   static_cast<int32_t>(P), level, &estimates);
  }
  if (signals.raised) throw py::error_already_set();
  if (status == LPSD_BAD_ARGUMENT) {
    const std::string why = lpsd_cross_refusal();
    raise_with(PyExc_ValueError, why.empty() ? "confidence must lie in (0, 1)" : why);
  }
  if (status != LPSD_OK) raise_lpsd_failure(status);
  py::dict out;
  out["psd"] = psd;
  out["ps"] = ps;
  out["lower"] = lower;
  out["upper"] = upper;
  out["csd"] = csd;
  out["coherence"] = coherence;
  out["H"] = H;
  out["magnitude"] = magnitude;
  out["phase"] = phase;
  out["magnitude_sigma"] = magnitude_sigma;
  out["phase_sigma"] = phase_sigma;
  out["enbw"] = enbw;
  out["dof"] = dof;
  out["K"] = K;
  out["shift"] = shift;
  out["overlap"] = overlap == LPSD_OVERLAP_RECOMMENDED ? lpsd_recommended_overlap(&selected)
                                                       : overlap;
  out["coverage"] = lpsd_coverage_factor(level);
  return out;
}

// ---- Spectrum ------------------------------------------------------------------

// The whole LPSD spectrum of x, as dunvel_lpsd computes it; a dict of the
// result's fields. A Ctrl-C during the call raises KeyboardInterrupt.
py::dict spectrum_dict(const dunvel::spectrum_result &result);

// The options a spectrum takes from Python, alike for a series in memory and
// one read in blocks: the plan's, the overlap, the detrending and the
// confidence level.
dunvel::spectrum_options spectrum_options_from(const std::string &window, double psll,
                                               double jdes, double kdes, double kmin,
                                               double fmin, double fmax, double overlap,
                                               const std::string &detrend, double confidence) {
  dunvel::spectrum_options options;
  set_plan_options(&options, window, psll, jdes, kdes, kmin, fmin, fmax);
  options.overlap = overlap;
  options.detrend = detrend;
  options.confidence = confidence;
  return options;
}

// Runs call(options) on a series in memory without the GIL, with Ctrl-C as
// its cancellation; a refusal of the library raises ValueError with its text.
template <typename Call>
auto in_memory(dunvel::spectrum_options options, Call call) {
  SignalCheck signals;
  options.cancel = [&signals]() { return check_signals(&signals) != 0; };
  decltype(call(options)) result;
  try {
    py::gil_scoped_release release;
    result = call(options);
  } catch (const dunvel::error &failure) {
    if (signals.raised) throw py::error_already_set();
    raise_from(failure);
  }
  if (signals.raised) throw py::error_already_set();
  return result;
}

py::dict spectrum(const Vector &series, double fs, const std::string &window, double psll,
                  double jdes, double kdes, double kmin, double fmin, double fmax, double overlap,
                  const std::string &detrend, double confidence) {
  py::ssize_t nx = 0;
  const double *x = vector_data(series, "x", &nx);
  const dunvel::spectrum_options options = spectrum_options_from(
      window, psll, jdes, kdes, kmin, fmin, fmax, overlap, detrend, confidence);
  return spectrum_dict(in_memory(options, [&](const dunvel::spectrum_options &o) {
    return dunvel::spectrum(x, nx, fs, o);
  }));
}

py::array_t<std::complex<double>> copy_complex(const std::vector<std::complex<double>> &values) {
  py::array_t<std::complex<double>> out(static_cast<py::ssize_t>(values.size()));
  if (!values.empty())
    std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(values[0]));
  return out;
}

// The estimates of the pair (x, y) by dunvel::cross_spectra, as a dict: the
// fields of spectrum's for x (pxx, its interval lower and upper, the plan
// and the averaging), with y's density and interval, the cross-spectral
// density, the coherence and the transfer function with its uncertainty.
py::dict cross_spectra(const Vector &first, const Vector &second, double fs,
                       const std::string &window, double psll, double jdes, double kdes,
                       double kmin, double fmin, double fmax, double overlap,
                       const std::string &detrend, double confidence) {
  py::ssize_t nx = 0, ny = 0;
  const double *x = vector_data(first, "x", &nx);
  const double *y = vector_data(second, "y", &ny);
  if (nx != ny) throw py::value_error("x and y must be equally long");
  const dunvel::spectrum_options options = spectrum_options_from(
      window, psll, jdes, kdes, kmin, fmin, fmax, overlap, detrend, confidence);
  const dunvel::cross_result result = in_memory(options, [&](const dunvel::spectrum_options &o) {
    return dunvel::cross_spectra(x, y, nx, fs, o);
  });
  py::dict out = spectrum_dict(result.x);
  out["pyy"] = copy_vector(result.Pyy);
  out["pyy_lower"] = copy_vector(result.Pyy_lower);
  out["pyy_upper"] = copy_vector(result.Pyy_upper);
  out["pxy"] = copy_complex(result.Pxy);
  out["coherence"] = copy_vector(result.coherence);
  out["H"] = copy_complex(result.H);
  out["magnitude"] = copy_vector(result.magnitude);
  out["phase"] = copy_vector(result.phase);
  out["magnitude_sigma"] = copy_vector(result.magnitude_sigma);
  out["phase_sigma"] = copy_vector(result.phase_sigma);
  out["coverage"] = result.coverage;
  return out;
}

// The spectra of the rows of x (C channels of N samples: the column-major
// N-by-C array the library takes) as one dict: the fields of spectrum's,
// with pxx, p, lower and upper of shape (C, nf), and the (C, C, nf) matrices
// pxy (complex) and coherence.
py::dict spectra(const Channels &channels, double fs, const std::string &window, double psll,
                 double jdes, double kdes, double kmin, double fmin, double fmax, double overlap,
                 const std::string &detrend, double confidence) {
  if (channels.ndim() != 2) throw py::value_error("x must hold one channel per row");
  const py::ssize_t C = channels.shape(0), nx = channels.shape(1);
  if (C > std::numeric_limits<int32_t>::max())
    throw py::value_error("x has more channels than the library takes");
  const double *x = channels.data();
  const dunvel::spectrum_options options = spectrum_options_from(
      window, psll, jdes, kdes, kmin, fmin, fmax, overlap, detrend, confidence);
  const dunvel::spectra_result result =
      in_memory(options, [&](const dunvel::spectrum_options &o) {
        return dunvel::spectra(x, nx, static_cast<int32_t>(C), fs, o);
      });
  py::dict out = spectrum_dict(result.channels[0]);
  const py::ssize_t nf = static_cast<py::ssize_t>(result.channels[0].f.size());
  using Field = std::vector<double> dunvel::spectrum_result::*;
  const std::pair<const char *, Field> per_channel[] = {
      {"pxx", &dunvel::spectrum_result::Pxx},
      {"p", &dunvel::spectrum_result::P},
      {"lower", &dunvel::spectrum_result::lower},
      {"upper", &dunvel::spectrum_result::upper}};
  for (const auto &[name, field] : per_channel) {
    auto rows = new_rows(C, nf);
    for (py::ssize_t c = 0; c < C; ++c)
      std::memcpy(rows.mutable_data(c), (result.channels[c].*field).data(),
                  static_cast<size_t>(nf) * sizeof(double));
    out[name] = rows;
  }
  ComplexRows pxy({C, C, nf});
  py::array_t<double> coherence({C, C, nf});
  std::memcpy(pxy.mutable_data(), result.Pxy.data(), result.Pxy.size() * sizeof(result.Pxy[0]));
  std::memcpy(coherence.mutable_data(), result.coherence.data(),
              result.coherence.size() * sizeof(double));
  out["pxy"] = pxy;
  out["coherence"] = coherence;
  return out;
}

// The spectrum of a series of n samples read in blocks: from the file path
// (format, header bytes) when path is not empty, else through
// reader(first, count); as a dict like spectrum's. A file that cannot be
// read raises OSError with the library's message; the reader's own
// exception comes through as it was raised.
py::dict spectrum_blocks(py::object reader, const std::string &path, const std::string &format,
                         int64_t header, int64_t n, double fs, const std::string &window,
                         double psll, double jdes, double kdes, double kmin, double fmin,
                         double fmax, double overlap, const std::string &detrend,
                         double confidence, int64_t block_size) {
  dunvel::spectrum_options options = spectrum_options_from(
      window, psll, jdes, kdes, kmin, fmin, fmax, overlap, detrend, confidence);
  SignalCheck signals;
  options.cancel = [&signals]() { return check_signals(&signals) != 0; };
  dunvel::block_options blocks;
  blocks.block_size = block_size;
  dunvel::series_source source;
  if (path.empty()) {
    source.length = n;
    source.read = [&reader](int64_t first, int64_t count, double *out) {
      py::gil_scoped_acquire hold;
      const Vector block = reader(first, count).cast<Vector>();
      if (block.ndim() != 1 || block.shape(0) != count)
        throw dunvel::error("x gave another number of samples than were asked for");
      std::memcpy(out, block.data(), static_cast<size_t>(count) * sizeof(double));
    };
  }
  dunvel::spectrum_result result;
  try {
    if (!path.empty()) source = dunvel::file_source(path, format, header, n);
    py::gil_scoped_release release;
    result = dunvel::spectrum(source, fs, options, blocks);
  } catch (const dunvel::error &failure) {
    if (signals.raised) throw py::error_already_set();
    raise_from(failure);
  }
  if (signals.raised) throw py::error_already_set();
  return spectrum_dict(result);
}

// A spectrum's results as the dict LpsdResult is made from.
py::dict spectrum_dict(const dunvel::spectrum_result &result) {
  py::dict out;
  put_plan_fields(&out, result);
  out["pxx"] = copy_vector(result.Pxx);
  out["p"] = copy_vector(result.P);
  out["enbw"] = copy_vector(result.enbw);
  out["shift"] = copy_vector(result.shift);
  out["dof"] = copy_vector(result.dof);
  out["lower"] = copy_vector(result.lower);
  out["upper"] = copy_vector(result.upper);
  out["overlap"] = result.overlap;
  out["confidence"] = result.confidence;
  out["detrend"] = result.detrend;
  out["warnings"] = result.warnings;
  return out;
}

// ---- Filters -------------------------------------------------------------------

// One IIR filter record and the lock that keeps two threads from filtering
// with it at once (the work runs without the GIL).
class FilterRecord {
 public:
  // numerator : na coefficients, na <= ntaps; denominator : ntaps coefficients
  FilterRecord(const Vector &numerator, const Vector &denominator, double gain) {
    py::ssize_t na = 0, nb = 0;
    const double *a = vector_data(numerator, "a", &na);
    const double *b = vector_data(denominator, "b", &nb);
    if (nb < 1 || nb > IIRFILTER_MAX_TAPS)
      throw py::value_error("b must hold 1 to 40 coefficients");
    if (na < 1 || na > nb) throw py::value_error("a must hold 1 to len(b) coefficients");
    std::memset(&record_, 0, sizeof record_);
    record_.ntaps = static_cast<int32_t>(nb);
    std::memcpy(record_.a, a, static_cast<size_t>(na) * sizeof(double));
    std::memcpy(record_.b, b, static_cast<size_t>(nb) * sizeof(double));
    record_.gain = gain;
  }

  int32_t ntaps() const { return record_.ntaps; }

  bool stable() {
    std::lock_guard<std::mutex> guard(mutex_);
    return mIIRstable(&record_) == 1;
  }

  // Filters a block; the record carries the histories on to the next block.
  Vector process(const Vector &block) {
    py::ssize_t n = 0;
    const double *x = vector_data(block, "block", &n);
    Vector out = new_vector(n);
    double *y = out.mutable_data();
    {
      py::gil_scoped_release release;
      std::lock_guard<std::mutex> guard(mutex_);
      // The engine counts in 32 bits; pieces continue exactly through the
      // histories, so a longer block is filtered piece by piece.
      const py::ssize_t piece = py::ssize_t(1) << 30;
      for (py::ssize_t first = 0; first < n; first += piece) {
        const py::ssize_t count = std::min(piece, n - first);
        mIIRfilter(&record_, x + first, y + first, static_cast<int32_t>(count));
      }
    }
    return out;
  }

  Vector filtfilt(const Vector &block) {
    py::ssize_t n = 0;
    const double *x = vector_data(block, "block", &n);
    if (n > std::numeric_limits<int32_t>::max())
      throw py::value_error("block has more than 2147483647 samples");
    Vector out = new_vector(n);
    double *y = out.mutable_data();
    int32_t status;
    {
      py::gil_scoped_release release;
      std::lock_guard<std::mutex> guard(mutex_);
      status = mIIRfiltfilt(&record_, x, y, static_cast<int32_t>(n));
    }
    if (status != 0) throw std::bad_alloc();
    return out;
  }

  // The histories as a (2, ntaps-1) array: inputs, then outputs, oldest first.
  py::array_t<double> state() {
    std::lock_guard<std::mutex> guard(mutex_);
    const py::ssize_t nhist = record_.ntaps - 1;
    py::array_t<double> out({py::ssize_t(2), nhist});
    double *p = out.mutable_data();
    std::memcpy(p, record_.histin, static_cast<size_t>(nhist) * sizeof(double));
    std::memcpy(p + nhist, record_.histout, static_cast<size_t>(nhist) * sizeof(double));
    return out;
  }

  void set_state(const py::array_t<double, py::array::c_style> &histories) {
    const py::ssize_t nhist = record_.ntaps - 1;
    if (histories.ndim() != 2 || histories.shape(0) != 2 || histories.shape(1) != nhist)
      throw py::value_error("state must have the shape (2, " + std::to_string(nhist) + ")");
    std::lock_guard<std::mutex> guard(mutex_);
    const double *p = histories.data();
    std::memcpy(record_.histin, p, static_cast<size_t>(nhist) * sizeof(double));
    std::memcpy(record_.histout, p + nhist, static_cast<size_t>(nhist) * sizeof(double));
  }

 private:
  iirfilter_t record_;
  std::mutex mutex_;
};

// ---- Chunks of a series spread over processes ----------------------------------

using Segments = py::array_t<int64_t, py::array::c_style>;

// What one chunk gives a spectrum: (first, count, whole, edge_segment, edge_bins).
py::tuple chunk_result(int64_t first, int64_t count, Vector whole, Segments segments, Vector bins) {
  return py::make_tuple(first, count, whole, segments, bins);
}

// The chunk x (samples first ... of a series of n) against the plan (m, L).
py::tuple chunk_bins(const Vector &block, int64_t first, int64_t n, const Vector &bins,
                     const Vector &lengths, const std::string &window, double psll,
                     int32_t threads) {
  py::ssize_t count = 0;
  const double *x = vector_data(block, "block", &count);
  const auto [m, L, nm] = plan_data(bins, lengths);
  const int32_t type = window_request(window);
  Vector whole = new_vector(nm), edge_bins = new_vector(4 * nm);
  Segments segments(2 * nm);
  char message[512] = "";
  int32_t status;
  {
    py::gil_scoped_release release;
    status = lpsd_chunk_bins(x, first, count, n, m, L, nm, type, psll, threads,
                             whole.mutable_data(), segments.mutable_data(),
                             edge_bins.mutable_data(), message, sizeof message);
  }
  if (status == LPSD_NO_MEMORY) throw std::bad_alloc();
  if (status != LPSD_OK) raise_with(PyExc_ValueError, message);
  return chunk_result(first, count, whole, segments, edge_bins);
}

// Two neighbouring chunks' results (a, then b) as one; a is not changed.
py::tuple chunk_merge(py::tuple a, py::tuple b, int64_t n, const Vector &lengths) {
  py::ssize_t nl = 0;
  const double *L = vector_data(lengths, "L", &nl);
  const int64_t a_first = a[0].cast<int64_t>(), a_count = a[1].cast<int64_t>();
  const int64_t b_first = b[0].cast<int64_t>(), b_count = b[1].cast<int64_t>();
  // Fresh arrays for the result: the caller's (or Dask's) stay as they are.
  Vector whole = a[2].cast<Vector>().attr("copy")().cast<Vector>();
  Segments segments = a[3].cast<Segments>().attr("copy")().cast<Segments>();
  Vector bins = a[4].cast<Vector>().attr("copy")().cast<Vector>();
  const Vector b_whole = b[2].cast<Vector>(), b_bins = b[4].cast<Vector>();
  const Segments b_segments = b[3].cast<Segments>();
  for (const py::ssize_t size : {whole.size(), b_whole.size()})
    if (size != nl) throw py::value_error("chunk results and L must be equally long");
  if (segments.size() != 2 * nl || b_segments.size() != 2 * nl || bins.size() != 4 * nl ||
      b_bins.size() != 4 * nl || b_first != a_first + a_count)
    throw py::value_error("the chunk results do not fit each other");
  if (lpsd_chunk_merge(a_first, a_count, whole.mutable_data(), segments.mutable_data(),
                       bins.mutable_data(), b_count, b_whole.data(), b_segments.data(),
                       b_bins.data(), n, L, nl) != LPSD_OK)
    throw py::value_error("the chunk results do not fit each other");
  return chunk_result(a_first, a_count + b_count, whole, segments, bins);
}

// The window sums (ws, ws2) of every segment length of a plan.
py::tuple window_sums(const Vector &lengths, const std::string &window, double psll) {
  py::ssize_t nl = 0;
  const double *L = vector_data(lengths, "L", &nl);
  const int32_t type = window_request(window);
  Vector ws = new_vector(nl), ws2 = new_vector(nl);
  int32_t status;
  {
    py::gil_scoped_release release;
    status = lpsd_window_sums(L, nl, type, psll, 0, ws.mutable_data(), ws2.mutable_data());
  }
  if (status == LPSD_NO_MEMORY) throw std::bad_alloc();
  if (status != LPSD_OK) throw py::value_error("window sums: the window or a length was refused");
  return py::make_tuple(ws, ws2);
}

// The confidence interval (lower, upper) at level of densities with dof
// degrees of freedom each.
py::tuple density_interval(const Vector &densities, const Vector &dof, double level) {
  py::ssize_t n = 0, nd = 0;
  const double *S = vector_data(densities, "pxx", &n);
  const double *nu = vector_data(dof, "dof", &nd);
  if (nd != n) throw py::value_error("pxx and dof must be equally long");
  Vector lower = new_vector(n), upper = new_vector(n);
  if (lpsd_density_interval(S, nu, n, level, lower.mutable_data(), upper.mutable_data()) != 0)
    throw py::value_error("confidence must lie above 0 and below 1");
  return py::make_tuple(lower, upper);
}

// (P, Pxx, enbw) from the summed squared bins.
py::tuple results_from_sums(const Vector &sums, const Vector &K, const Vector &ws,
                            const Vector &ws2, double fs) {
  py::ssize_t nf = 0, nk = 0, n1 = 0, n2 = 0;
  const double *s = vector_data(sums, "sums", &nf);
  const double *k = vector_data(K, "K", &nk);
  const double *w = vector_data(ws, "ws", &n1);
  const double *w2 = vector_data(ws2, "ws2", &n2);
  if (nk != nf || n1 != nf || n2 != nf) throw py::value_error("sums, K, ws and ws2 must be equally long");
  Vector P = new_vector(nf), Pxx = new_vector(nf), enbw = new_vector(nf);
  lpsd_results_from_sums(nf, s, k, w, w2, fs, enbw.mutable_data(), P.mutable_data(),
                         Pxx.mutable_data());
  return py::make_tuple(P, Pxx, enbw);
}

// ---- Series read in blocks -----------------------------------------------------

// A Python reader as the library's source: reader(first, count) gives the
// samples as a float64 array. It runs with the GIL; an exception it raises
// fails the read and is raised again once the library has returned.
struct PythonReader {
  py::object read;
  py::object failure;  // the exception, once one was raised
};

int32_t read_from_python(void *user, int64_t first, int64_t count, double *out, char *message,
                         size_t size) {
  PythonReader *reader = static_cast<PythonReader *>(user);
  py::gil_scoped_acquire hold;
  try {
    const Vector block = reader->read(first, count).cast<Vector>();
    if (block.ndim() != 1 || block.shape(0) != count) {
      std::snprintf(message, size, "x gave %lld samples for samples %lld ... %lld",
                    static_cast<long long>(block.ndim() == 1 ? block.shape(0) : -1),
                    static_cast<long long>(first), static_cast<long long>(first + count - 1));
      return 1;
    }
    std::memcpy(out, block.data(), static_cast<size_t>(count) * sizeof(double));
    return 0;
  } catch (py::error_already_set &e) {
    reader->failure = e.value();
    std::snprintf(message, size, "reading x failed");
    return 1;
  } catch (const py::cast_error &) {
    std::snprintf(message, size, "x gave something other than float64 samples");
    return 1;
  }
}

// Opens a file as the library reads it (count samples, -1 for all), or
// raises OSError with the library's message (naming the file and the offset).
lpsd_file *open_file(const std::string &path, const std::string &format, int64_t header,
                     int64_t count) {
  char message[4096] = "";
  lpsd_file *file = nullptr;
  const int32_t status = lpsd_file_open(path.c_str(), lpsd_format_from_name(format.c_str()),
                                        header, count, &file, message, sizeof message);
  if (status == LPSD_NO_MEMORY) throw std::bad_alloc();
  if (status == LPSD_BAD_ARGUMENT) raise_with(PyExc_ValueError, message);
  if (status != LPSD_OK) raise_with(PyExc_OSError, message);
  return file;
}

// A file's number of samples as the library reads it.
int64_t file_length(const std::string &path, const std::string &format, int64_t header) {
  lpsd_file *file = open_file(path, format, header, -1);
  const int64_t n = lpsd_file_source(file).length;
  lpsd_file_close(file);
  return n;
}

// The plan (m, L) over a series of n samples read in blocks: from the file
// path (format, header bytes) when path is not empty, else through
// reader(first, count); with the series' mean or line removed first
// (detrend 0, 1, 2). (P, Pxx, enbw).
py::tuple lpsd_blocks(py::object reader, const std::string &path, const std::string &format,
                      int64_t header, int64_t n, double fs, const Vector &bins,
                      const Vector &lengths, const std::string &window, double psll,
                      int32_t detrend, int64_t block_size) {
  const auto [m, L, nm] = plan_data(bins, lengths);
  const int32_t type = window_request(window);
  char message[4096] = "";
  lpsd_file *file = nullptr;
  PythonReader python{reader, py::none()};
  lpsd_source stored{n, read_from_python, &python};
  if (!path.empty()) {
    file = open_file(path, format, header, n);
    stored = lpsd_file_source(file);
  }
  Vector P = new_vector(nm), Pxx = new_vector(nm), enbw = new_vector(nm);
  SignalCheck signals;
  int32_t status;
  {
    py::gil_scoped_release release;
    lpsd_detrend trend;
    status = lpsd_detrend_prepare(&trend, &stored, detrend, block_size, &check_signals, &signals,
                                  message, sizeof message);
    if (status == LPSD_OK) {
      const lpsd_source series = lpsd_detrend_source(&trend);
      const lpsd_source_options options{block_size, 0, 0, &check_signals, &signals};
      status = lpsd_source_run(enbw.mutable_data(), P.mutable_data(), Pxx.mutable_data(), &series,
                               m, L, nm, fs, type, psll, &options, message, sizeof message);
    }
    lpsd_file_close(file);
  }
  if (signals.raised) throw py::error_already_set();
  if (!python.failure.is_none()) {
    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(python.failure.ptr())), python.failure.ptr());
    throw py::error_already_set();
  }
  if (status == LPSD_NO_MEMORY) throw std::bad_alloc();
  if (status == LPSD_SOURCE_FAILED) raise_with(PyExc_OSError, message);
  if (status != LPSD_OK) raise_with(PyExc_ValueError, message);
  return py::make_tuple(P, Pxx, enbw);
}

}  // namespace

PYBIND11_MODULE(_core, module) {
  module.doc() = "Compiled core of dunvel: windows, frequency plans, LPSD spectra and IIR filters.";

  module.def("window_names", &window_names,
             R"(The 31 catalogue window names, in catalogue order.)");
  module.def("catalogue_name", &catalogue_name, py::arg("name"),
             R"(The catalogue name for a name in any case or an alias; None if unknown.)");
  module.def("make_window", &make_window, py::arg("name"), py::arg("n"), py::arg("psll"),
             py::arg("verbose") = false,
             R"(Selects and samples a window; a dict of its figures and samples.)");
  module.def("make_plan", &make_plan, py::arg("n"), py::arg("fs"), py::arg("window"),
             py::arg("psll"), py::arg("jdes"), py::arg("kdes"), py::arg("kmin"), py::arg("fmin"),
             py::arg("fmax"), py::arg("verbose") = false,
             R"(The LPSD frequency plan as a dict; fmin or fmax 0 asks for the default.)");

  module.def("lpsd_core", &lpsd_core, py::arg("x"), py::arg("fs"), py::arg("m"), py::arg("L"),
             py::arg("window"), py::arg("psll"), py::arg("verbose") = false,
             R"(Runs an LPSD plan (m, L) on x; the tuple (P, Pxx, enbw).)");

  module.def("lpsd_cross", &lpsd_cross, py::arg("x"), py::arg("fs"), py::arg("m"), py::arg("L"),
             py::arg("window"), py::arg("psll"), py::arg("overlap"), py::arg("detrend"),
             py::arg("pairs"), py::arg("level"), py::arg("verbose") = false,
             R"(Runs an LPSD plan on the rows of x for the channel pairs; a dict of the
densities, their intervals, the cross-spectral densities, coherences and
transfer functions with their uncertainties (overlap -1: the window's own;
detrend 0 none, 1 mean, 2 linear, per segment).)");
  module.def("chunk_bins", &chunk_bins, py::arg("block"), py::arg("first"), py::arg("n"),
             py::arg("m"), py::arg("L"), py::arg("window"), py::arg("psll"),
             py::arg("threads") = 1,
             R"(What one chunk of a series gives a spectrum: (first, count, whole, edge_segment, edge_bins).)");
  module.def("chunk_merge", &chunk_merge, py::arg("a"), py::arg("b"), py::arg("n"), py::arg("L"),
             R"(The results of two neighbouring chunks, a then b, as those of one chunk.)");
  module.def("file_length", &file_length, py::arg("path"), py::arg("format"), py::arg("header"),
             R"(The number of samples of a file as the library reads it (OSError naming the
file and the offset when it cannot be read).)");
  module.def("lpsd_blocks", &lpsd_blocks, py::arg("reader"), py::arg("path"), py::arg("format"),
             py::arg("header"), py::arg("n"), py::arg("fs"), py::arg("m"), py::arg("L"),
             py::arg("window"), py::arg("psll"), py::arg("detrend"), py::arg("block_size"),
             R"(Runs an LPSD plan (m, L) on a series of n samples read in blocks, from a file
(path, format, header) or through reader(first, count); (P, Pxx, enbw).)");
  module.def("window_sums", &window_sums, py::arg("L"), py::arg("window"), py::arg("psll"),
             R"(The window sums (ws, ws2) at every segment length of a plan.)");
  module.def("density_interval", &density_interval, py::arg("pxx"), py::arg("dof"),
             py::arg("level"),
             R"(The confidence interval (lower, upper) of densities with dof degrees of freedom.)");
  module.def("results_from_sums", &results_from_sums, py::arg("sums"), py::arg("K"),
             py::arg("ws"), py::arg("ws2"), py::arg("fs"),
             R"((P, Pxx, enbw) from the summed squared bins of every frequency.)");

  module.def("spectrum_blocks", &spectrum_blocks, py::arg("reader"), py::arg("path"),
             py::arg("format"), py::arg("header"), py::arg("n"), py::arg("fs"),
             py::arg("window"), py::arg("psll"), py::arg("jdes"), py::arg("kdes"),
             py::arg("kmin"), py::arg("fmin"), py::arg("fmax"), py::arg("overlap"),
             py::arg("detrend"), py::arg("confidence"), py::arg("block_size"),
             R"(The LPSD spectrum of a series of n samples read in blocks, from a file (path,
format, header) or through reader(first, count), as a dict.)");
  module.def("spectra", &spectra, py::arg("x"), py::arg("fs"), py::arg("window"),
             py::arg("psll"), py::arg("jdes"), py::arg("kdes"), py::arg("kmin"), py::arg("fmin"),
             py::arg("fmax"), py::arg("overlap"), py::arg("detrend"), py::arg("confidence"),
             R"(The LPSD spectra of the rows of x (one channel per row) as a dict, with the
cross-spectral matrix pxy and the coherence matrix, each of shape (C, C, nf).)");
  module.def("cross_spectra", &cross_spectra, py::arg("x"), py::arg("y"), py::arg("fs"),
             py::arg("window"), py::arg("psll"), py::arg("jdes"), py::arg("kdes"),
             py::arg("kmin"), py::arg("fmin"), py::arg("fmax"), py::arg("overlap"),
             py::arg("detrend"), py::arg("confidence"),
             R"(The estimates of the pair (x, y) by the C++ analysis as a dict: x's spectrum
(pxx, lower, upper, the plan and the averaging), pyy with pyy_lower and
pyy_upper, pxy, coherence, H, magnitude, phase, their uncertainties and the
coverage factor.)");
  module.def("spectrum", &spectrum, py::arg("x"), py::arg("fs"), py::arg("window"),
             py::arg("psll"), py::arg("jdes"), py::arg("kdes"), py::arg("kmin"), py::arg("fmin"),
             py::arg("fmax"), py::arg("overlap"), py::arg("detrend"), py::arg("confidence"),
             R"(The LPSD spectrum of x as a dict; fmin or fmax 0 asks for the default band
edge, a negative overlap for the window's recommended one.)");

  py::class_<FilterRecord>(module, "FilterRecord",
                           R"(An IIR filter record: coefficients, gain and histories.)")
      .def(py::init<const Vector &, const Vector &, double>(), py::arg("a"), py::arg("b"),
           py::arg("gain"))
      .def_property_readonly("ntaps", &FilterRecord::ntaps)
      .def("stable", &FilterRecord::stable)
      .def("process", &FilterRecord::process, py::arg("block"))
      .def("filtfilt", &FilterRecord::filtfilt, py::arg("block"))
      .def("state", &FilterRecord::state)
      .def("set_state", &FilterRecord::set_state, py::arg("histories"));
}
