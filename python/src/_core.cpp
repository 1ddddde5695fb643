// _core.cpp: the binding of the dunvel C++ API for Python. It turns NumPy
// arrays and Python values into the API's arguments, releases the GIL around
// long work, and raises the API's failures as Python exceptions in Python's
// words. The argument checks that a Python user sees first live in the
// pure-Python layer; the checks here only guarantee that no routine reads or
// writes past an array.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "dunvel/dunvel.hpp"

namespace py = pybind11;

namespace {

using Vector = py::array_t<double, py::array::c_style>;

// The OSError subclass Python gives the system's error number code
// (FileNotFoundError for ENOENT, ...), raised with text and errno set.
[[noreturn]] void raise_system(int code, const py::object &text) {
  const py::object type = py::type::of(py::handle(PyExc_OSError)(code, ""));
  py::object failure = type(text);
  failure.attr("errno") = code;
  PyErr_SetObject(type.ptr(), failure.ptr());
  throw py::error_already_set();
}

// A message as a Python string: UTF-8, any undecodable byte shown as \xNN,
// so that the text reaches Python whatever a file's name or header held.
py::object python_text(const std::string &words) {
  py::object value = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeUTF8(words.data(), static_cast<Py_ssize_t>(words.size()), "backslashreplace"));
  if (!value) throw py::error_already_set();
  return value;
}

// Raises kind (a Python exception type) with a message already in Python's
// words.
[[noreturn]] void raise_with(PyObject *kind, const std::string &text) {
  const py::object value = python_text(text);
  PyErr_SetObject(kind, value.ptr());
  throw py::error_already_set();
}

// Raises a failure of the C++ API in Python's words (dunvel::error::text):
// for a file, the OSError subclass of the system's reason (or OSError when
// the file was read and refused); MemoryError; else ValueError.
[[noreturn]] void raise_from(const dunvel::error &failure) {
  const py::object text = python_text(failure.text(dunvel::surface::python));
  switch (failure.kind()) {
    case dunvel::fault::file:
      if (failure.system_error() != 0) raise_system(failure.system_error(), text);
      PyErr_SetObject(PyExc_OSError, text.ptr());
      break;
    case dunvel::fault::memory:
      PyErr_SetObject(PyExc_MemoryError, text.ptr());
      break;
    case dunvel::fault::value:
      PyErr_SetObject(PyExc_ValueError, text.ptr());
      break;
  }
  throw py::error_already_set();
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

// ---- Cancellation --------------------------------------------------------------

// Asked by the C++ API, from the calling thread, between pieces of work: runs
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

// Runs call() without the GIL, with Ctrl-C as its cancellation (the
// callback it is handed); a failure of the C++ API is raised through
// raise_from, its text first written to the standard error stream when
// verbose.
template <typename Call>
auto without_gil(Call call, bool verbose = false) {
  SignalCheck signals;
  const dunvel::cancel_callback cancel = [&signals]() { return check_signals(&signals) != 0; };
  try {
    py::gil_scoped_release release;
    auto result = call(cancel);
    return result;
  } catch (const dunvel::error &failure) {
    if (signals.raised) throw py::error_already_set();
    if (verbose) PySys_WriteStderr("%.1000s\n", failure.what());
    raise_from(failure);
  } catch (const std::bad_alloc &) {
    throw;
  }
}

// ---- Windows -------------------------------------------------------------------

// The catalogue name of a window given in any case or under another name
// ("hann", "boxcar", ...); None when there is none.
py::object catalogue_name(const std::string &name) {
  const std::string found = dunvel::catalogue_name(name);
  if (found.empty()) return py::none();
  return py::str(found);
}

py::list window_names() {
  py::list names;
  for (const std::string &name : dunvel::window::names()) names.append(name);
  return names;
}

// Selects and samples a window: name is a catalogue name, "Kaiser" or
// "Flattop"; psll is used by the last two. A refusal is also written to
// the standard error stream when verbose.
py::dict make_window(const std::string &name, int64_t n, double psll, bool verbose) {
  if (n < 1 || n > std::numeric_limits<int32_t>::max())
    throw py::value_error("n must lie between 1 and 2147483647");
  const std::string why = dunvel::window_refusal(name, psll);
  if (!why.empty()) {
    if (verbose) PySys_WriteStderr("%.1000s\n", why.c_str());
    raise_with(PyExc_ValueError, why);
  }
  // Sampling runs without the GIL: a long Kaiser window takes a while.
  const dunvel::window w = without_gil(
      [&](const dunvel::cancel_callback &) {
        return dunvel::window(name, static_cast<int32_t>(n), psll);
      },
      verbose);
  py::dict out;
  out["name"] = w.name();
  out["alpha"] = w.alpha();
  out["psll"] = w.psll();
  out["rov"] = w.rov();
  out["nenbw"] = w.nenbw();
  out["w3db"] = w.w3db();
  out["flatness"] = w.flatness();
  out["ws"] = w.ws();
  out["ws2"] = w.ws2();
  out["samples"] = copy_vector(w.samples());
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
    // The plan library names the series' length n_samples; Python calls it n.
    const std::string library_name = "n_samples";
    if (reason.compare(0, library_name.size(), library_name) == 0)
      reason.replace(0, library_name.size(), "n");
    if (verbose) PySys_WriteStderr("%.400s\n", reason.c_str());
    raise_with(PyExc_ValueError, reason);
  }
  py::dict out;
  put_plan_fields(&out, plan);
  return out;
}

// ---- LPSD core ------------------------------------------------------------------

// A core result as the tuple (P, Pxx, enbw).
py::tuple core_tuple(const dunvel::core_result &r) {
  return py::make_tuple(copy_vector(r.P), copy_vector(r.Pxx), copy_vector(r.enbw));
}

// Runs the plan (m, L) on x with the named window; (P, Pxx, enbw).
py::tuple lpsd_core(const Vector &series, double fs, const Vector &bins, const Vector &lengths,
                    const std::string &window, double psll, bool verbose) {
  py::ssize_t nx = 0;
  const double *x = vector_data(series, "x", &nx);
  const auto [m, L, nm] = plan_data(bins, lengths);
  return core_tuple(without_gil(
      [&](const dunvel::cancel_callback &cancel) {
        return dunvel::lpsd_core(x, nx, fs, m, L, nm, window, psll, cancel);
      },
      verbose));
}

// ---- Several channels ----------------------------------------------------------

using Channels = py::array_t<double, py::array::c_style>;
using ComplexRows = py::array_t<std::complex<double>, py::array::c_style>;

py::array_t<double> new_rows(py::ssize_t rows, py::ssize_t cols) {
  return py::array_t<double>({rows, cols});
}

// values, row after row, as a new array of cols columns.
py::array_t<double> copy_rows(const std::vector<double> &values, py::ssize_t cols) {
  py::array_t<double> out = new_rows(static_cast<py::ssize_t>(values.size()) / cols, cols);
  if (!values.empty())
    std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(double));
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

// A Python callable as a C++ callback: the object is held, released and
// called with the GIL (the library copies its callbacks, possibly without
// the GIL); an exception it raises comes out of the call as it was raised.
std::shared_ptr<py::object> held(py::object callable) {
  return std::shared_ptr<py::object>(new py::object(std::move(callable)), [](py::object *p) {
    py::gil_scoped_acquire hold;
    delete p;
  });
}

// options.progress calls progress(fraction) unless progress is None.
void set_progress(dunvel::spectrum_options *options, py::object progress) {
  if (progress.is_none()) return;
  std::shared_ptr<py::object> callable = held(std::move(progress));
  options->progress = [callable](double fraction) {
    py::gil_scoped_acquire hold;
    (*callable)(fraction);
  };
}

py::dict spectrum(const Vector &series, double fs, const std::string &window, double psll,
                  double jdes, double kdes, double kmin, double fmin, double fmax, double overlap,
                  const std::string &detrend, double confidence, py::object progress) {
  py::ssize_t nx = 0;
  const double *x = vector_data(series, "x", &nx);
  dunvel::spectrum_options options = spectrum_options_from(
      window, psll, jdes, kdes, kmin, fmin, fmax, overlap, detrend, confidence);
  set_progress(&options, std::move(progress));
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

// The estimates of a pair (x, y) as a dict: the fields of spectrum's for x
// (pxx, its interval lower and upper, the plan and the averaging), with y's
// density and interval, the cross-spectral density, the coherence and the
// transfer function with its uncertainty.
py::dict cross_dict(const dunvel::cross_result &result) {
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
  out["radius"] = copy_vector(result.radius);
  out["magnitude_lower"] = copy_vector(result.magnitude_lower);
  out["magnitude_upper"] = copy_vector(result.magnitude_upper);
  out["phase_lower"] = copy_vector(result.phase_lower);
  out["phase_upper"] = copy_vector(result.phase_upper);
  out["coverage"] = result.coverage;
  return out;
}

// The estimates of the pair (x, y) by dunvel::cross_spectra, as cross_dict's.
py::dict cross_spectra(const Vector &first, const Vector &second, double fs,
                       const std::string &window, double psll, double jdes, double kdes,
                       double kmin, double fmin, double fmax, double overlap,
                       const std::string &detrend, double confidence, py::object progress) {
  py::ssize_t nx = 0, ny = 0;
  const double *x = vector_data(first, "x", &nx);
  const double *y = vector_data(second, "y", &ny);
  if (nx != ny) throw py::value_error("x and y must be equally long");
  dunvel::spectrum_options options = spectrum_options_from(
      window, psll, jdes, kdes, kmin, fmin, fmax, overlap, detrend, confidence);
  set_progress(&options, std::move(progress));
  return cross_dict(in_memory(options, [&](const dunvel::spectrum_options &o) {
    return dunvel::cross_spectra(x, y, nx, fs, o);
  }));
}

// The spectra of C channels as one dict: the fields of spectrum's, with
// pxx, p, lower and upper of shape (C, nf), and the (C, C, nf) matrices pxy
// (complex) and coherence; unless rows, one channel's as spectrum's dict.
py::dict spectra_dict(const dunvel::spectra_result &result, bool rows) {
  const py::ssize_t C = static_cast<py::ssize_t>(result.channels.size());
  py::dict out = spectrum_dict(result.channels[0]);
  if (C == 1 && !rows) return out;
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
      if (nf > 0)
        std::memcpy(rows.mutable_data(c), (result.channels[c].*field).data(),
                    static_cast<size_t>(nf) * sizeof(double));
    out[name] = rows;
  }
  ComplexRows pxy({C, C, nf});
  py::array_t<double> coherence({C, C, nf});
  if (!result.Pxy.empty())
    std::memcpy(pxy.mutable_data(), result.Pxy.data(), result.Pxy.size() * sizeof(result.Pxy[0]));
  if (!result.coherence.empty())
    std::memcpy(coherence.mutable_data(), result.coherence.data(),
                result.coherence.size() * sizeof(double));
  out["pxy"] = pxy;
  out["coherence"] = coherence;
  return out;
}

// The spectra of the rows of x (C channels of N samples: the column-major
// N-by-C array the library takes), as spectra_dict's (pxy and coherence
// also for one row).
py::dict spectra(const Channels &channels, double fs, const std::string &window, double psll,
                 double jdes, double kdes, double kmin, double fmin, double fmax, double overlap,
                 const std::string &detrend, double confidence, py::object progress) {
  if (channels.ndim() != 2) throw py::value_error("x must hold one channel per row");
  const py::ssize_t C = channels.shape(0), nx = channels.shape(1);
  if (C > std::numeric_limits<int32_t>::max())
    throw py::value_error("x has more channels than the library takes");
  const double *x = channels.data();
  dunvel::spectrum_options options = spectrum_options_from(
      window, psll, jdes, kdes, kmin, fmin, fmax, overlap, detrend, confidence);
  set_progress(&options, std::move(progress));
  return spectra_dict(in_memory(options, [&](const dunvel::spectrum_options &o) {
    return dunvel::spectra(x, nx, static_cast<int32_t>(C), fs, o);
  }), true);
}

// ---- Channels read in blocks ----------------------------------------------------

// A source of C channels read in blocks, as the analyses take it: a file
// the library reads, a Python reader, or sources side by side.
struct ChannelSource {
  dunvel::channels_source source;
  int64_t length() const { return source.length; }
  int32_t channels() const { return source.channels; }
};

// reader(first, count) of a sliceable series of C channels: float64 samples
// first ... first+count-1 of every channel, shape (C, count) or, of one
// channel, (count,), C-contiguous; name names the series in a complaint.
ChannelSource reader_source(py::object reader, int64_t length, int32_t channels,
                            const std::string &name) {
  if (length < 1 || channels < 1) throw py::value_error(name + " must hold samples");
  ChannelSource out;
  out.source.length = length;
  out.source.channels = channels;
  std::shared_ptr<py::object> callable = held(std::move(reader));
  out.source.read = [callable, channels, name](int64_t first, int64_t count, double *to) {
    py::gil_scoped_acquire hold;
    const Channels block = (*callable)(first, count).cast<Channels>();
    if (block.size() != count * channels || (block.ndim() == 2 && block.shape(0) != channels))
      throw dunvel::error(name + " gave another number of samples than were asked for");
    std::memcpy(to, block.data(), static_cast<size_t>(count * channels) * sizeof(double));
  };
  return out;
}

// An .npy file of one or two dimensions, the samples along axis.
ChannelSource npy_source(const std::string &path, int32_t axis) {
  dunvel::file_layout layout;
  layout.format = "npy";
  layout.axis = axis;
  try {
    return ChannelSource{dunvel::file_channels(path, layout)};
  } catch (const dunvel::error &failure) {
    raise_from(failure);
  }
}

// A strided view of raw samples: sample i of channel c at byte offset +
// c*channel_stride + i*sample_stride of the file.
ChannelSource view_source(const std::string &path, const std::string &format, int64_t offset,
                          int32_t channels, int64_t length, int64_t channel_stride,
                          int64_t sample_stride) {
  dunvel::file_view view;
  view.format = format;
  view.offset = offset;
  view.channels = channels;
  view.length = length;
  view.channel_stride = channel_stride;
  view.sample_stride = sample_stride;
  try {
    return ChannelSource{dunvel::file_channels(path, view)};
  } catch (const dunvel::error &failure) {
    raise_from(failure);
  }
}

// The channels of every part, one part after another, as one source; the
// parts must be equally long.
ChannelSource joined_source(const std::vector<ChannelSource> &parts) {
  if (parts.empty()) throw py::value_error("no source to join");
  int64_t channels = 0;
  for (const ChannelSource &part : parts) {
    if (part.length() != parts[0].length())
      throw py::value_error("the sources must be equally long");
    channels += part.channels();
  }
  if (channels > 1024) throw py::value_error("the sources hold more than 1024 channels");
  std::vector<dunvel::channels_source> sources;
  for (const ChannelSource &part : parts) sources.push_back(part.source);
  ChannelSource out;
  out.source.length = parts[0].length();
  out.source.channels = static_cast<int32_t>(channels);
  out.source.read = [sources](int64_t first, int64_t count, double *to) {
    for (const dunvel::channels_source &part : sources) {
      part.read(first, count, to);
      to += part.channels * count;
    }
  };
  return out;
}

dunvel::block_options block_options_from(int64_t block_size) {
  dunvel::block_options blocks;
  blocks.block_size = block_size;
  return blocks;
}

// The spectra of a source read in blocks, as spectra_dict's (rows: of shape
// (C, nf) also for one channel).
py::dict source_spectra(const ChannelSource &source, double fs, const std::string &window,
                        double psll, double jdes, double kdes, double kmin, double fmin,
                        double fmax, double overlap, const std::string &detrend,
                        double confidence, int64_t block_size, bool rows, py::object progress) {
  dunvel::spectrum_options options = spectrum_options_from(
      window, psll, jdes, kdes, kmin, fmin, fmax, overlap, detrend, confidence);
  set_progress(&options, std::move(progress));
  const dunvel::block_options blocks = block_options_from(block_size);
  return spectra_dict(in_memory(options, [&](const dunvel::spectrum_options &o) {
    return dunvel::spectra(source.source, fs, o, blocks);
  }), rows);
}

// The estimates of a source of two channels (x, then y), as cross_dict's.
py::dict source_cross_spectra(const ChannelSource &source, double fs, const std::string &window,
                              double psll, double jdes, double kdes, double kmin, double fmin,
                              double fmax, double overlap, const std::string &detrend,
                              double confidence, int64_t block_size, py::object progress) {
  if (source.channels() != 2) throw py::value_error("a pair needs a source of two channels");
  dunvel::spectrum_options options = spectrum_options_from(
      window, psll, jdes, kdes, kmin, fmin, fmax, overlap, detrend, confidence);
  set_progress(&options, std::move(progress));
  const dunvel::block_options blocks = block_options_from(block_size);
  return cross_dict(in_memory(options, [&](const dunvel::spectrum_options &o) {
    return dunvel::cross_spectra(source.source, fs, o, blocks);
  }));
}

// ---- Live acquisition -----------------------------------------------------------

// A dunvel::stream and the lock that keeps two threads from it at once (it
// is fed without the GIL).
class StreamRecord {
 public:
  StreamRecord(int64_t planned_length, int32_t channels, double fs, const std::string &window,
               double psll, double jdes, double kdes, double kmin, double fmin, double fmax,
               double overlap, const std::string &detrend, double confidence)
      : stream_(make(planned_length, channels, fs,
                     spectrum_options_from(window, psll, jdes, kdes, kmin, fmin, fmax, overlap,
                                           detrend, confidence))) {}

  // block : (C, n) float64 of any strides
  void push(const py::array_t<double, py::array::forcecast> &block) {
    if (block.ndim() != 2 || block.shape(0) != stream_.channels())
      throw py::value_error("a block must have the shape (" + std::to_string(stream_.channels()) +
                            ", n)");
    const py::ssize_t item = static_cast<py::ssize_t>(sizeof(double));
    if (block.strides(0) % item != 0 || block.strides(1) % item != 0) {
      push(py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(block));
      return;
    }
    const double *x = block.data();
    const int64_t count = block.shape(1);
    const int64_t channel_stride = block.strides(0) / item, sample_stride = block.strides(1) / item;
    without_gil([&](const dunvel::cancel_callback &) {
      std::lock_guard<std::mutex> guard(mutex_);
      stream_.push(x, count, channel_stride, sample_stride);
      return 0;
    });
  }

  int64_t pushed() const { return stream_.pushed(); }
  int64_t planned_length() const { return stream_.planned_length(); }
  int32_t channels() const { return stream_.channels(); }

  py::dict plan() const {
    py::dict out;
    put_plan_fields(&out, stream_.plan());
    return out;
  }

  // The estimates so far (rows: of shape (C, nf) also for one channel).
  py::dict result(bool rows) {
    return spectra_dict(without_gil([&](const dunvel::cancel_callback &) {
      std::lock_guard<std::mutex> guard(mutex_);
      return stream_.result();
    }), rows);
  }

 private:
  static dunvel::stream make(int64_t planned_length, int32_t channels, double fs,
                             const dunvel::spectrum_options &options) {
    try {
      return dunvel::stream(planned_length, channels, fs, options);
    } catch (const dunvel::error &failure) {
      raise_from(failure);
    }
  }

  dunvel::stream stream_;
  std::mutex mutex_;
};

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

// The most coefficients a filter's denominator holds.
constexpr py::ssize_t kMaxTaps = 40;

std::vector<double> as_std_vector(const double *values, py::ssize_t n) {
  return std::vector<double>(values, values + n);
}

// The zero-phase options from Python's words: padtype "odd", "even",
// "constant" or "none" (the Python layer turns None into "none"), padlen -1
// for the filter's default.
dunvel::zero_phase_options zero_phase_from(const std::string &padtype, int64_t padlen) {
  dunvel::zero_phase_options options;
  options.padtype = padtype;
  options.padlen = padlen;
  return options;
}

// Runs filtfilt on every row of a two-dimensional array of rows, each
// independently; the filter itself is only read. The lock is taken only once
// the GIL is released, so that no thread waits for the GIL holding it.
template <typename Filter>
py::array_t<double> filtfilt_rows(const Filter &filter, std::mutex *mutex, const Channels &rows,
                                  const std::string &padtype, int64_t padlen) {
  if (rows.ndim() != 2) throw py::value_error("x must be two-dimensional (one row per channel)");
  const py::ssize_t n_rows = rows.shape(0), n = rows.shape(1);
  py::array_t<double> out = new_rows(n_rows, n);
  const double *x = rows.data();
  double *y = out.mutable_data();
  const dunvel::zero_phase_options options = zero_phase_from(padtype, padlen);
  without_gil([&](const dunvel::cancel_callback &) {
    std::lock_guard<std::mutex> guard(*mutex);
    for (py::ssize_t row = 0; row < n_rows; ++row)
      dunvel::filtfilt(filter, x + row * n, y + row * n, n, options);
    return 0;
  });
  return out;
}

// What the records of the filters that carry a state between blocks share:
// the C++ filter, a lock that keeps two threads from one state, and the
// calls that pass straight on to the filter.
template <typename Filter>
class BlockFilterRecord {
 public:
  explicit BlockFilterRecord(Filter filter) : filter_(std::move(filter)) {}

  Vector process(const Vector &block) {
    py::ssize_t n = 0;
    const double *x = vector_data(block, "block", &n);
    Vector out = new_vector(n);
    double *y = out.mutable_data();
    without_gil([&](const dunvel::cancel_callback &) {
      std::lock_guard<std::mutex> guard(mutex_);
      filter_.process(x, y, n);
      return 0;
    });
    return out;
  }

  void reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    filter_.reset();
  }

  void set_steady_state(double x0) {
    std::lock_guard<std::mutex> guard(mutex_);
    try {
      filter_.set_steady_state(x0);
    } catch (const dunvel::error &failure) {
      raise_from(failure);
    }
  }

  py::array_t<double> filtfilt(const Channels &rows, const std::string &padtype,
                               int64_t padlen) {
    return filtfilt_rows(filter_, &mutex_, rows, padtype, padlen);
  }

 protected:
  Filter filter_;
  std::mutex mutex_;
};

// One IIR filter record in the record's own order.
class FilterRecord : public BlockFilterRecord<dunvel::iir_filter> {
 public:
  // numerator : na coefficients, na <= ntaps; denominator : ntaps coefficients
  FilterRecord(const Vector &numerator, const Vector &denominator, double gain)
      : BlockFilterRecord(checked(numerator, denominator, gain)) {}

  int32_t ntaps() const { return filter_.ntaps(); }

  bool stable() {
    std::lock_guard<std::mutex> guard(mutex_);
    return dunvel::iir_stable(filter_);
  }

  Vector filtfilt(const Vector &block) {
    py::ssize_t n = 0;
    const double *x = vector_data(block, "block", &n);
    if (n > std::numeric_limits<int32_t>::max())
      throw py::value_error("block has more than 2147483647 samples");
    const std::vector<double> y = without_gil([&](const dunvel::cancel_callback &) {
      std::lock_guard<std::mutex> guard(mutex_);
      return filter_.filtfilt(as_std_vector(x, n));
    });
    return copy_vector(y);
  }

  // The histories as a (2, ntaps-1) array: inputs, then outputs, oldest first.
  py::array_t<double> state() {
    std::lock_guard<std::mutex> guard(mutex_);
    const std::vector<double> in = filter_.histin(), out_ = filter_.histout();
    const py::ssize_t nhist = static_cast<py::ssize_t>(in.size());
    py::array_t<double> out({py::ssize_t(2), nhist});
    double *p = out.mutable_data();
    if (nhist > 0) {
      std::memcpy(p, in.data(), static_cast<size_t>(nhist) * sizeof(double));
      std::memcpy(p + nhist, out_.data(), static_cast<size_t>(nhist) * sizeof(double));
    }
    return out;
  }

  void set_state(const py::array_t<double, py::array::c_style> &histories) {
    const py::ssize_t nhist = filter_.ntaps() - 1;
    if (histories.ndim() != 2 || histories.shape(0) != 2 || histories.shape(1) != nhist)
      throw py::value_error("state must have the shape (2, " + std::to_string(nhist) + ")");
    std::lock_guard<std::mutex> guard(mutex_);
    const double *p = histories.data();
    dunvel::iir_set_state(&filter_, as_std_vector(p, nhist), as_std_vector(p + nhist, nhist));
  }

 private:
  static dunvel::iir_filter checked(const Vector &numerator, const Vector &denominator,
                                    double gain) {
    py::ssize_t na = 0, nb = 0;
    const double *a = vector_data(numerator, "a", &na);
    const double *b = vector_data(denominator, "b", &nb);
    if (nb < 1 || nb > kMaxTaps) throw py::value_error("b must hold 1 to 40 coefficients");
    if (na < 1 || na > nb) throw py::value_error("a must hold 1 to len(b) coefficients");
    try {
      return dunvel::iir_filter(as_std_vector(a, na), as_std_vector(b, nb), gain);
    } catch (const dunvel::error &failure) {
      raise_from(failure);
    }
  }
};

// ---- Transfer functions and second-order sections --------------------------------

// A transfer function b/a with its state, and the lock that keeps two threads
// from filtering with it at once (the work runs without the GIL).
class BAFilterRecord : public BlockFilterRecord<dunvel::ba_filter> {
 public:
  BAFilterRecord(const Vector &numerator, const Vector &denominator, bool allow_unstable)
      : BlockFilterRecord(checked(numerator, denominator, allow_unstable)) {}

  int32_t order() const { return filter_.order(); }
  Vector b() const { return copy_vector(filter_.b()); }
  Vector a() const { return copy_vector(filter_.a()); }

  // The order values of lfilter's zi.
  Vector state() {
    std::lock_guard<std::mutex> guard(mutex_);
    return copy_vector(filter_.state());
  }

  void set_state(const Vector &values) {
    py::ssize_t n = 0;
    const double *p = vector_data(values, "state", &n);
    if (n != filter_.order())
      throw py::value_error("state must hold " + std::to_string(filter_.order()) + " values");
    std::lock_guard<std::mutex> guard(mutex_);
    filter_.set_state(as_std_vector(p, n));
  }


 private:
  static dunvel::ba_filter checked(const Vector &numerator, const Vector &denominator,
                                   bool allow_unstable) {
    py::ssize_t nb = 0, na = 0;
    const double *b = vector_data(numerator, "b", &nb);
    const double *a = vector_data(denominator, "a", &na);
    if (nb < 1) throw py::value_error("b must not be empty");
    if (na < 1) throw py::value_error("a must not be empty");
    try {
      return dunvel::ba_filter(as_std_vector(b, nb), as_std_vector(a, na), allow_unstable);
    } catch (const dunvel::error &failure) {
      raise_from(failure);
    }
  }

};

// A cascade of second-order sections with its state, and its lock.
class SOSFilterRecord : public BlockFilterRecord<dunvel::sos_filter> {
 public:
  // sos : (n_sections, 6), rows b0 b1 b2 a0 a1 a2
  SOSFilterRecord(const Channels &sections, double gain, bool allow_unstable)
      : BlockFilterRecord(checked(sections, gain, allow_unstable)) {}

  int32_t n_sections() const { return filter_.sections(); }

  // The normalised sections, (n_sections, 6), the gain in the first.
  py::array_t<double> sos() const { return copy_rows(filter_.sos(), 6); }


  // The state as sosfilt's zi: (n_sections, 2).
  py::array_t<double> state() {
    std::lock_guard<std::mutex> guard(mutex_);
    return copy_rows(filter_.state(), 2);
  }

  void set_state(const Channels &values) {
    const py::ssize_t sections = filter_.sections();
    if (values.ndim() != 2 || values.shape(0) != sections || values.shape(1) != 2)
      throw py::value_error("state must have the shape (" + std::to_string(sections) + ", 2)");
    std::lock_guard<std::mutex> guard(mutex_);
    filter_.set_state(as_std_vector(values.data(), 2 * sections));
  }


 private:
  static dunvel::sos_filter checked(const Channels &sections, double gain,
                                    bool allow_unstable) {
    if (sections.ndim() != 2 || sections.shape(1) != 6 || sections.shape(0) < 1)
      throw py::value_error("sos must have the shape (n_sections, 6)");
    try {
      return dunvel::sos_filter(as_std_vector(sections.data(), sections.size()), gain,
                                allow_unstable);
    } catch (const dunvel::error &failure) {
      raise_from(failure);
    }
  }

};

// ---- Chunks of a series spread over processes ----------------------------------

// A chunk's part of the whole series' trend: (sum, tx, tt).
py::tuple chunk_trend_sums(const Vector &block, int64_t first, int64_t n, double mean, bool line) {
  py::ssize_t count = 0;
  const double *x = vector_data(block, "block", &count);
  const dunvel::trend_sums sums = without_gil([&](const dunvel::cancel_callback &) {
    return dunvel::chunk_trend_sums(x, first, count, n, mean, line);
  });
  return py::make_tuple(sums.sum, sums.tx, sums.tt);
}

// The confidence interval (lower, upper) at level of densities with dof
// degrees of freedom each.
py::tuple density_interval(const Vector &densities, const Vector &dof, double level) {
  py::ssize_t n = 0, nd = 0;
  const double *S = vector_data(densities, "pxx", &n);
  const double *nu = vector_data(dof, "dof", &nd);
  if (nd != n) throw py::value_error("pxx and dof must be equally long");
  std::vector<double> lower, upper;
  try {
    dunvel::density_interval(S, nu, n, level, &lower, &upper);
  } catch (const dunvel::error &failure) {
    raise_from(failure);
  }
  return py::make_tuple(copy_vector(lower), copy_vector(upper));
}

// ---- A plan of one's own, read in blocks ---------------------------------------

// The plan (m, L) over the one channel of a source read in blocks (a file
// the library reads, a memmap's view, or a Python reader). (P, Pxx, enbw).
py::tuple lpsd_blocks(const ChannelSource &channel, double fs, const Vector &bins,
                      const Vector &lengths, const std::string &window, double psll,
                      int64_t block_size) {
  if (channel.channels() != 1) throw py::value_error("a plan of one's own reads one channel");
  const auto [m, L, nm] = plan_data(bins, lengths);
  dunvel::series_source source;
  source.length = channel.length();
  const dunvel::channels_source &channels = channel.source;
  source.read = [channels](int64_t first, int64_t count, double *out) {
    channels.read(first, count, out);
  };
  dunvel::block_options blocks;
  blocks.block_size = block_size;
  return core_tuple(without_gil([&](const dunvel::cancel_callback &cancel) {
    return dunvel::lpsd_core(source, fs, m, L, nm, window, psll, blocks, cancel);
  }));
}

// ---- Chunk states ---------------------------------------------------------------

// A chunk request from its tuple (nx, channels, fs, window, psll, jdes,
// kdes, kmin, fmin, fmax, overlap, detrend, confidence, threads, trends),
// trends a list of (detrend, mean, slope), one per channel or none: a tuple
// of plain values, so that it travels to the workers of a cluster as it is.
dunvel::chunk_request chunk_request_from(const py::tuple &t) {
  if (t.size() != 15) throw py::value_error("a chunk request holds 15 values");
  dunvel::chunk_request request;
  request.nx = t[0].cast<int64_t>();
  request.channels = t[1].cast<int32_t>();
  request.fs = t[2].cast<double>();
  request.options = spectrum_options_from(
      t[3].cast<std::string>(), t[4].cast<double>(), t[5].cast<double>(), t[6].cast<double>(),
      t[7].cast<double>(), t[8].cast<double>(), t[9].cast<double>(), t[10].cast<double>(),
      t[11].cast<std::string>(), t[12].cast<double>());
  request.options.threads = t[13].cast<int32_t>();
  for (const py::handle &item : t[14].cast<py::list>()) {
    const py::tuple trend = item.cast<py::tuple>();
    if (trend.size() != 3) throw py::value_error("a trend holds (detrend, mean, slope)");
    dunvel::series_trend record;
    record.detrend = trend[0].cast<std::string>();
    record.mean = trend[1].cast<double>();
    record.slope = trend[2].cast<double>();
    request.trends.push_back(record);
  }
  return request;
}

std::vector<double> state_values(const Vector &state) {
  py::ssize_t n = 0;
  const double *p = vector_data(state, "state", &n);
  return std::vector<double>(p, p + n);
}

// The state of a chunk: block (C, count) float64, C-contiguous, holding
// samples first ... first+count-1 of every channel.
Vector chunk_state(const py::tuple &request_tuple, const Channels &block, int64_t first) {
  const dunvel::chunk_request request = chunk_request_from(request_tuple);
  if (block.ndim() != 2 || block.shape(0) != request.channels)
    throw py::value_error("a chunk must have the shape (" + std::to_string(request.channels) +
                          ", count)");
  const double *x = block.data();
  const int64_t count = block.shape(1);
  return copy_vector(without_gil([&](const dunvel::cancel_callback &) {
    return dunvel::chunk_state(request, x, first, count);
  }));
}

// Two neighbouring chunks' states (a, then b) as one.
Vector merge_chunk_states(const py::tuple &request_tuple, const Vector &a, const Vector &b) {
  const dunvel::chunk_request request = chunk_request_from(request_tuple);
  const std::vector<double> first = state_values(a), second = state_values(b);
  return copy_vector(without_gil([&](const dunvel::cancel_callback &) {
    return dunvel::merge_chunk_states(request, first, second);
  }));
}

// The estimates of the state of the whole series, as spectra_dict's.
py::dict spectra_from_state(const py::tuple &request_tuple, const Vector &state, bool rows) {
  const dunvel::chunk_request request = chunk_request_from(request_tuple);
  const std::vector<double> values = state_values(state);
  return spectra_dict(without_gil([&](const dunvel::cancel_callback &) {
    return dunvel::spectra_from_state(request, values);
  }), rows);
}

// The estimates of the pair of the state of the whole series, as cross_dict's.
py::dict cross_from_state(const py::tuple &request_tuple, const Vector &state) {
  const dunvel::chunk_request request = chunk_request_from(request_tuple);
  const std::vector<double> values = state_values(state);
  return cross_dict(without_gil([&](const dunvel::cancel_callback &) {
    return dunvel::cross_from_state(request, values);
  }));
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

  module.def("chunk_trend_sums", &chunk_trend_sums, py::arg("block"), py::arg("first"),
             py::arg("n"), py::arg("mean") = 0.0, py::arg("line") = false,
             R"(A chunk's part of the whole series' trend: (sum, sum of t (x - mean), sum of
t**2), t the sample's index less (n - 1) / 2; the last two for line only.)");
  module.def("lpsd_blocks", &lpsd_blocks, py::arg("source"), py::arg("fs"), py::arg("m"),
             py::arg("L"), py::arg("window"), py::arg("psll"), py::arg("block_size"),
             R"(Runs an LPSD plan (m, L) on the one channel of a source read in blocks;
(P, Pxx, enbw).)");
  module.def("density_interval", &density_interval, py::arg("pxx"), py::arg("dof"),
             py::arg("level"),
             R"(The confidence interval (lower, upper) of densities with dof degrees of freedom.)");
  module.def("spectra", &spectra, py::arg("x"), py::arg("fs"), py::arg("window"),
             py::arg("psll"), py::arg("jdes"), py::arg("kdes"), py::arg("kmin"), py::arg("fmin"),
             py::arg("fmax"), py::arg("overlap"), py::arg("detrend"), py::arg("confidence"),
             py::arg("progress") = py::none(),
             R"(The LPSD spectra of the rows of x (one channel per row) as a dict, with the
cross-spectral matrix pxy and the coherence matrix, each of shape (C, C, nf).)");
  module.def("cross_spectra", &cross_spectra, py::arg("x"), py::arg("y"), py::arg("fs"),
             py::arg("window"), py::arg("psll"), py::arg("jdes"), py::arg("kdes"),
             py::arg("kmin"), py::arg("fmin"), py::arg("fmax"), py::arg("overlap"),
             py::arg("detrend"), py::arg("confidence"), py::arg("progress") = py::none(),
             R"(The estimates of the pair (x, y) by the C++ analysis as a dict: x's spectrum
(pxx, lower, upper, the plan and the averaging), pyy with pyy_lower and
pyy_upper, pxy, coherence, H, magnitude, phase, their uncertainties and the
coverage factor.)");
  module.def("spectrum", &spectrum, py::arg("x"), py::arg("fs"), py::arg("window"),
             py::arg("psll"), py::arg("jdes"), py::arg("kdes"), py::arg("kmin"), py::arg("fmin"),
             py::arg("fmax"), py::arg("overlap"), py::arg("detrend"), py::arg("confidence"),
             py::arg("progress") = py::none(),
             R"(The LPSD spectrum of x as a dict; fmin or fmax 0 asks for the default band
edge, a negative overlap for the window's recommended one. progress, when
not None, is called with the fraction done.)");

  py::class_<ChannelSource>(module, "ChannelSource",
                            R"(Channels read in blocks: a file the library reads, a reader, or both side by side.)")
      .def_property_readonly("length", &ChannelSource::length)
      .def_property_readonly("channels", &ChannelSource::channels);
  module.def("reader_source", &reader_source, py::arg("reader"), py::arg("length"),
             py::arg("channels"), py::arg("name"),
             R"(Channels read through reader(first, count), which gives float64 samples of
shape (channels, count), C-contiguous.)");
  module.def("npy_source", &npy_source, py::arg("path"), py::arg("axis"),
             R"(The channels of an .npy file of one or two dimensions, the samples along axis
(OSError naming the file and the offset when it cannot be read).)");
  module.def("view_source", &view_source, py::arg("path"), py::arg("format"), py::arg("offset"),
             py::arg("channels"), py::arg("length"), py::arg("channel_stride"),
             py::arg("sample_stride"),
             R"(A strided view of raw samples in a file: sample i of channel c at byte
offset + c*channel_stride + i*sample_stride.)");
  module.def("joined_source", &joined_source, py::arg("parts"),
             R"(The channels of every part, one part after another, as one source.)");
  module.def("source_spectra", &source_spectra, py::arg("source"), py::arg("fs"),
             py::arg("window"), py::arg("psll"), py::arg("jdes"), py::arg("kdes"),
             py::arg("kmin"), py::arg("fmin"), py::arg("fmax"), py::arg("overlap"),
             py::arg("detrend"), py::arg("confidence"), py::arg("block_size"), py::arg("rows"),
             py::arg("progress") = py::none(),
             R"(The spectra of a source read in blocks, as spectra gives them for the same
samples in memory (rows: pxx of shape (C, nf) also for one channel).)");
  module.def("source_cross_spectra", &source_cross_spectra, py::arg("source"), py::arg("fs"),
             py::arg("window"), py::arg("psll"), py::arg("jdes"), py::arg("kdes"),
             py::arg("kmin"), py::arg("fmin"), py::arg("fmax"), py::arg("overlap"),
             py::arg("detrend"), py::arg("confidence"), py::arg("block_size"),
             py::arg("progress") = py::none(),
             R"(The estimates of cross_spectra for a source of two channels (x, then y).)");

  py::class_<StreamRecord>(module, "StreamRecord",
                           R"(A spectrum of C channels fed with blocks as they arrive.)")
      .def(py::init<int64_t, int32_t, double, const std::string &, double, double, double,
                    double, double, double, double, const std::string &, double>(),
           py::arg("planned_length"), py::arg("channels"), py::arg("fs"), py::arg("window"),
           py::arg("psll"), py::arg("jdes"), py::arg("kdes"), py::arg("kmin"), py::arg("fmin"),
           py::arg("fmax"), py::arg("overlap"), py::arg("detrend"), py::arg("confidence"))
      .def("push", &StreamRecord::push, py::arg("block"),
           R"(Samples of every channel, shape (channels, n), float64 of any strides.)")
      .def_property_readonly("pushed", &StreamRecord::pushed)
      .def_property_readonly("planned_length", &StreamRecord::planned_length)
      .def_property_readonly("channels", &StreamRecord::channels)
      .def("plan", &StreamRecord::plan)
      .def("result", &StreamRecord::result, py::arg("rows"));

  module.def("chunk_state", &chunk_state, py::arg("request"), py::arg("block"), py::arg("first"),
             R"(The state of a chunk (channels, count) starting at sample first.)");
  module.def("merge_chunk_states", &merge_chunk_states, py::arg("request"), py::arg("a"),
             py::arg("b"), R"(Two neighbouring chunks' states, a then b, as one.)");
  module.def("spectra_from_state", &spectra_from_state, py::arg("request"), py::arg("state"),
             py::arg("rows"), R"(The estimates of the state of the whole series, as a dict.)");
  module.def("cross_from_state", &cross_from_state, py::arg("request"), py::arg("state"),
             R"(The estimates of the pair of a two-channel state of the whole series.)");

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

  py::class_<BAFilterRecord>(module, "BAFilterRecord",
                             R"(A transfer function b/a (normalised by a[0]) and its state, as lfilter's zi.)")
      .def(py::init<const Vector &, const Vector &, bool>(), py::arg("b"), py::arg("a"),
           py::arg("allow_unstable"))
      .def_property_readonly("order", &BAFilterRecord::order)
      .def("b", &BAFilterRecord::b)
      .def("a", &BAFilterRecord::a)
      .def("process", &BAFilterRecord::process, py::arg("block"))
      .def("reset", &BAFilterRecord::reset)
      .def("set_steady_state", &BAFilterRecord::set_steady_state, py::arg("x0"))
      .def("state", &BAFilterRecord::state)
      .def("set_state", &BAFilterRecord::set_state, py::arg("state"))
      .def("filtfilt", &BAFilterRecord::filtfilt, py::arg("x"), py::arg("padtype"),
           py::arg("padlen"),
           R"(Zero-phase filtering of every row of x (padtype "odd", "even", "constant" or
"none"; padlen -1 for the default); the state is not used.)");

  py::class_<SOSFilterRecord>(module, "SOSFilterRecord",
                              R"(A cascade of second-order sections and its state, as sosfilt's zi.)")
      .def(py::init<const Channels &, double, bool>(), py::arg("sos"), py::arg("gain"),
           py::arg("allow_unstable"))
      .def_property_readonly("n_sections", &SOSFilterRecord::n_sections)
      .def("sos", &SOSFilterRecord::sos)
      .def("process", &SOSFilterRecord::process, py::arg("block"))
      .def("reset", &SOSFilterRecord::reset)
      .def("set_steady_state", &SOSFilterRecord::set_steady_state, py::arg("x0"))
      .def("state", &SOSFilterRecord::state)
      .def("set_state", &SOSFilterRecord::set_state, py::arg("state"))
      .def("filtfilt", &SOSFilterRecord::filtfilt, py::arg("x"), py::arg("padtype"),
           py::arg("padlen"),
           R"(Zero-phase filtering of every row of x (padtype "odd", "even", "constant" or
"none"; padlen -1 for the default); the state is not used.)");
}
