// results_csv.cpp: a result as a table of text that dunvel.load (Python)
// reads back and any spreadsheet opens: a header of "# key: value" lines
// (the version, the kind of result, its options and units), a line of column
// names, and one row per frequency, every number with 17 significant digits
// so that it reads back to the same double. docs/results.md gives the layout.
#include <cmath>
#include <complex>
#include <cstdio>
#include <deque>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "dunvel/dunvel.hpp"
#include "messages.h"

namespace dunvel {
namespace {

// The code points of UTF-8 text, or false for text that is no UTF-8.
bool code_points(const std::string &text, std::vector<char32_t> *points) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xc2 && lead < 0xe0 ? 2
                          : lead >= 0xe0 && lead < 0xf0                ? 3
                          : lead >= 0xf0 && lead < 0xf5                ? 4
                                                                       : 0;
    if (length == 0 || i + length > text.size()) return false;
    char32_t point = length == 1 ? lead : lead & (0xff >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      point = (point << 6) | (next & 0x3f);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || point > 0x10ffff || (point >= 0xd800 && point < 0xe000))
      return false;
    points->push_back(point);
    i += length;
  }
  return true;
}

// Control characters and line or paragraph separators: what would end a
// header line or start a new one.
bool breaks_a_line(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029;
}

// Format characters (invisible: soft hyphens, direction marks, joiners).
bool invisible(char32_t c) {
  return c == 0xad || (c >= 0x600 && c <= 0x605) || c == 0x61c || c == 0x6dd || c == 0x70f ||
         c == 0x180e || (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
         (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206f) || c == 0xfeff ||
         (c >= 0xfff9 && c <= 0xfffb) || c == 0x110bd || (c >= 0x1d173 && c <= 0x1d17a) ||
         c == 0xe0001 || (c >= 0xe0020 && c <= 0xe007f);
}

bool blank(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x1f) || c == 0x85 ||
         c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 ||
         c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// A unit as the units line and the header hold it, by the rule Python's
// results keep: UTF-8 without commas, control or format characters, line
// separators or surrounding blanks; empty: not given.
void check_unit(const std::string &unit, const char *what) {
  std::vector<char32_t> points;
  bool bad = !code_points(unit, &points);
  for (char32_t c : points) bad = bad || c == ',' || breaks_a_line(c) || invisible(c);
  bad = bad || (!points.empty() && (blank(points.front()) || blank(points.back())));
  if (bad)
    throw error(detail::format("%s must be a unit's text such as V or m/s^2, without commas, "
                               "control characters or surrounding spaces",
                               what));
}

// A text of a header line (the window's name, the detrend word) on one line.
const std::string &one_line(const std::string &text, const char *what) {
  std::vector<char32_t> points;
  bool bad = !code_points(text, &points);
  for (char32_t c : points) bad = bad || breaks_a_line(c);
  if (bad)
    throw error(detail::format("the result's %s holds a line break or a control character",
                               what));
  return text;
}

// A unit as a factor of a product or a power: a compound one in parentheses.
std::string factor(const std::string &unit) {
  static const std::regex simple("[^\\s/*^()]+");
  return std::regex_match(unit, simple) ? unit : "(" + unit + ")";
}

// The unit of an array of a kind: F the frequency unit, X and Y the two
// series' (one unit for every channel of a spectrum). Empty when it needs a
// series' unit that is not given.
struct Units {
  std::string x, y, frequency;

  std::string of(const std::string &kind) const {
    if (kind == "1" || kind == "rad" || kind == "samples") return kind;
    if (kind == "F") return frequency;
    if (x.empty()) return "";
    const std::string per = "/" + factor(frequency);
    if (kind == "XX") return factor(x) + "^2";
    if (kind == "XX/F") return factor(x) + "^2" + per;
    if (kind == "YY/F") return factor(y) + "^2" + per;
    if (kind == "XY/F") return (x == y ? factor(x) + "^2" : factor(x) + "*" + factor(y)) + per;
    if (kind == "Y/X") return x == y ? "1" : factor(y) + "/" + factor(x);
    return "";
  }
};

struct Column {
  std::string name, unit;
  const std::vector<double> *values;
};

class Table {
 public:
  Table(const char *kind, size_t frequencies, const Units &units)
      : units_(units), frequencies_(frequencies) {
    header_.push_back("dunvel " + std::string(version));
    add_text("class", kind);
    add_text("frequencies", std::to_string(frequencies));
  }

  void add_text(const std::string &key, const std::string &value) {
    header_.push_back(key + ": " + value);
  }
  void add_number(const std::string &key, double value) { add_text(key, number(value)); }

  void add(const std::string &name, const std::string &kind, const std::vector<double> &values) {
    columns_.push_back({name, units_.of(kind), &values});
  }
  // values[first ... first + count - 1] (all of them by default), two columns.
  void add(const std::string &name, const std::string &kind,
           const std::vector<std::complex<double>> &values, size_t first = 0,
           size_t count = std::string::npos) {
    if (count == std::string::npos) count = values.size();
    check_part(name, values.size(), first, count);
    std::vector<double> &re = made_.emplace_back(), &im = made_.emplace_back();
    for (size_t j = first; j < first + count; ++j) {
      re.push_back(values[j].real());
      im.push_back(values[j].imag());
    }
    add(name + "_re", kind, re);
    add(name + "_im", kind, im);
  }
  // values[first ... first + count - 1] as a column of its own.
  void add_part(const std::string &name, const std::string &kind,
                const std::vector<double> &values, size_t first, size_t count) {
    check_part(name, values.size(), first, count);
    add(name, kind, made_.emplace_back(values.begin() + first, values.begin() + first + count));
  }

  // The units, the line of names and the rows, after the scalar fields.
  // Every column holds a value per frequency, or nothing is written.
  void write(std::ostream &out) const {
    for (const Column &c : columns_)
      if (c.values->size() != frequencies_)
        throw error(detail::format("the result's %s holds %zu values, not one for each of its "
                                   "%zu frequencies",
                                   c.name.c_str(), c.values->size(), frequencies_));
    std::vector<std::string> lines = header_;
    if (!units_.x.empty())
      lines.push_back("unit: " + (units_.y == units_.x ? units_.x : units_.x + ", " + units_.y));
    lines.push_back("frequency_unit: " + units_.frequency);
    std::string units = "units: ", names;
    for (size_t c = 0; c < columns_.size(); ++c) {
      units += (c > 0 ? "," : "") + columns_[c].unit;
      names += (c > 0 ? "," : "") + columns_[c].name;
    }
    lines.push_back(units);
    for (const std::string &line : lines) out << "# " << line << '\n';
    out << names << '\n';
    for (size_t j = 0; j < frequencies_; ++j) {
      for (size_t c = 0; c < columns_.size(); ++c)
        out << (c > 0 ? "," : "") << number((*columns_[c].values)[j]);
      out << '\n';
    }
    if (!out) throw error("the result could not be written: the stream failed", fault::file);
  }

 private:
  static void check_part(const std::string &name, size_t size, size_t first, size_t count) {
    if (first > size || count > size - first)
      throw error(detail::format("the result's %s holds too few values", name.c_str()));
  }

  static std::string number(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
  }

  Units units_;
  size_t frequencies_;
  std::vector<std::string> header_;
  std::vector<Column> columns_;
  std::deque<std::vector<double>> made_;  // columns made here; a deque keeps them in place
};

Units checked_units(const result_units &u) {
  check_unit(u.unit, "unit");
  check_unit(u.y_unit, "y_unit");
  check_unit(u.frequency_unit, "frequency_unit");
  if (u.frequency_unit.empty()) throw error("frequency_unit must not be empty");
  if (u.unit.empty() && !u.y_unit.empty())
    throw error("y_unit needs unit, the unit of x, beside it");
  return {u.unit, u.y_unit.empty() ? u.unit : u.y_unit, u.frequency_unit};
}

// The Python package's word for the analysis' detrend word: the word a file
// of results holds, the same whoever wrote it.
std::string file_detrend(const std::string &word) {
  if (word == "mean") return "series-mean";
  if (word == "linear") return "series-linear";
  if (word == "segment-mean") return "constant";
  if (word == "segment-linear") return "linear";
  return word;
}

void add_options(Table *t, const spectrum_result &r, bool spectrum) {
  if (spectrum) {
    t->add_number("overlap", r.overlap);
    t->add_number("confidence", r.confidence);
    t->add_number("fmin", r.fmin);
    t->add_number("fmax", r.fmax);
    t->add_number("halfwidth", r.halfwidth);
  } else {
    t->add_number("overlap", r.overlap);
    t->add_number("confidence", r.confidence);
  }
  t->add_text("window", one_line(r.window, "window"));
  t->add_text("detrend", one_line(file_detrend(r.detrend), "detrend"));
}

// The columns every channel shares, after its densities.
void add_plan(Table *t, const spectrum_result &r) {
  t->add("enbw", "F", r.enbw);
  t->add("r", "F", r.r);
  t->add("L", "samples", r.L);
  t->add("m", "1", r.m);
  t->add("K", "1", r.K);
  t->add("shift", "samples", r.shift);
  t->add("dof", "1", r.dof);
}

}  // namespace

void write_csv(std::ostream &out, const spectrum_result &result, const result_units &units) {
  Table t("LpsdResult", result.f.size(), checked_units(units));
  t.add_text("channels", "1");
  add_options(&t, result, true);
  t.add("f", "F", result.f);
  t.add("pxx", "XX/F", result.Pxx);
  t.add("p", "XX", result.P);
  add_plan(&t, result);
  t.add("lower", "XX/F", result.lower);
  t.add("upper", "XX/F", result.upper);
  t.write(out);
}

void write_csv(std::ostream &out, const spectra_result &result, const result_units &units) {
  if (result.channels.empty()) throw error("a result of no channels has nothing to write");
  const size_t C = result.channels.size();
  const spectrum_result &first = result.channels[0];
  const size_t nf = first.f.size();
  if (result.Pxy.size() != C * C * nf || result.coherence.size() != C * C * nf)
    throw error("the result's cross-spectral matrix does not hold C*C*nf values");
  for (const spectrum_result &channel : result.channels)
    if (channel.f != first.f) throw error("the result's channels are not of one plan");
  Table t("LpsdResult", nf, checked_units(units));
  t.add_text("channels", std::to_string(C));
  add_options(&t, first, true);
  t.add("f", "F", first.f);
  auto rows = [&](const char *name, const char *kind, std::vector<double> spectrum_result::*field) {
    for (size_t c = 0; c < C; ++c)
      t.add(name + ("_" + std::to_string(c)), kind, result.channels[c].*field);
  };
  rows("pxx", "XX/F", &spectrum_result::Pxx);
  rows("p", "XX", &spectrum_result::P);
  add_plan(&t, first);
  rows("lower", "XX/F", &spectrum_result::lower);
  rows("upper", "XX/F", &spectrum_result::upper);
  for (size_t a = 0; a < C; ++a)
    for (size_t b = 0; b < C; ++b)
      t.add("pxy_" + std::to_string(a) + "_" + std::to_string(b), "XY/F", result.Pxy,
            (a * C + b) * nf, nf);
  for (size_t a = 0; a < C; ++a)
    for (size_t b = 0; b < C; ++b)
      t.add_part("coherence_" + std::to_string(a) + "_" + std::to_string(b), "1",
                 result.coherence, (a * C + b) * nf, nf);
  t.write(out);
}

void write_csv(std::ostream &out, const cross_result &result, const result_units &units) {
  const spectrum_result &x = result.x;
  Table t("CrossSpectra", x.f.size(), checked_units(units));
  t.add_number("coverage", result.coverage);
  add_options(&t, x, false);
  t.add("f", "F", x.f);
  t.add("pxy", "XY/F", result.Pxy);
  t.add("pxx", "XX/F", x.Pxx);
  t.add("pyy", "YY/F", result.Pyy);
  t.add("pxx_interval_0", "XX/F", x.lower);
  t.add("pxx_interval_1", "XX/F", x.upper);
  t.add("pyy_interval_0", "YY/F", result.Pyy_lower);
  t.add("pyy_interval_1", "YY/F", result.Pyy_upper);
  t.add("coherence", "1", result.coherence);
  t.add("H", "Y/X", result.H);
  t.add("magnitude", "Y/X", result.magnitude);
  t.add("phase", "rad", result.phase);
  t.add("magnitude_sigma", "Y/X", result.magnitude_sigma);
  t.add("phase_sigma", "rad", result.phase_sigma);
  t.add("radius", "Y/X", result.radius);
  t.add("magnitude_interval_0", "Y/X", result.magnitude_lower);
  t.add("magnitude_interval_1", "Y/X", result.magnitude_upper);
  t.add("phase_interval_0", "rad", result.phase_lower);
  t.add("phase_interval_1", "rad", result.phase_upper);
  t.add("dof", "1", x.dof);
  t.add("K", "1", x.K);
  t.add("shift", "samples", x.shift);
  t.add("L", "samples", x.L);
  t.add("enbw", "F", x.enbw);
  t.write(out);
}

}  // namespace dunvel
