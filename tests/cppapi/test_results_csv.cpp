// Results written as CSV: the header's keys and units, the columns' names,
// every number read back to the same double, and the refusals. (That
// Python's dunvel.load reads these files back into the results of the same
// samples is tested beside it, in the Python suite.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dunvel/dunvel.hpp"

namespace {

// A result file taken apart: names[c] heads columns[c], and keys holds those header lines that
// have the form "key: value".
struct Csv {
  std::vector<std::string> header;  // the "# ..." lines without "# "
  std::map<std::string, std::string> keys;
  std::vector<std::string> names;
  std::vector<std::vector<double>> columns;

  // An unknown name records a failure without ending the test. The empty vector is static because
  // the caller receives a reference that must outlive the call.
  const std::vector<double> &column(const std::string &name) const {
    for (size_t c = 0; c < names.size(); ++c)
      if (names[c] == name) return columns[c];
    ADD_FAILURE() << "no column " << name;
    static const std::vector<double> none;
    return none;
  }
};

std::vector<std::string> split(const std::string &line, char by) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  std::string cell;
  while (std::getline(in, cell, by)) cells.push_back(cell);
  // getline gives no cell after a final delimiter, so the empty last cell is added by hand. "1,,"
  // yields "1" and "" from the loop and a second "" here; the units line of a result without a
  // unit ends this way.
  if (!line.empty() && line.back() == by) cells.push_back("");
  return cells;
}

// Reads the header lines first, then the row of names, then the numbers. It does not stop at a
// malformed row but records a failure and goes on.
Csv parsed(const std::string &text) {
  Csv csv;
  std::stringstream in(text);
  std::string line;
  // The loop ends on the first line that does not start with "# ". That line has already been read
  // and stays in line, where it serves as the row of names.
  while (std::getline(in, line) && line.rfind("# ", 0) == 0) {
    csv.header.push_back(line.substr(2));
    const size_t colon = line.find(": ");
    // Cuts at the first ": ", so a value may itself contain one. In "# unit: V" the colon is at 6:
    // the key is the 4 characters from 2 on, the value starts at 8. A line without ": ", such as
    // the version, is kept in header only.
    if (colon != std::string::npos) csv.keys[line.substr(2, colon - 2)] = line.substr(colon + 2);
  }
  csv.names = split(line, ',');
  // One empty column per name, so that the index c below is valid for each named column.
  csv.columns.assign(csv.names.size(), {});
  while (std::getline(in, line)) {
    const std::vector<std::string> cells = split(line, ',');
    // A row of the wrong width is a recorded failure; the double bound of the loop below keeps it
    // from writing past the columns.
    EXPECT_EQ(cells.size(), csv.names.size()) << line;
    for (size_t c = 0; c < cells.size() && c < csv.names.size(); ++c)
      csv.columns[c].push_back(std::strtod(cells[c].c_str(), nullptr));
  }
  return csv;
}

// Equal as doubles, NaN equal to NaN.
void expect_same(const std::vector<double> &got, const std::vector<double> &want,
                 const std::string &what) {
  // A fatal assertion leaves only this helper, not the calling test, and keeps the loop from
  // indexing past the shorter vector.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t j = 0; j < want.size(); ++j)
    EXPECT_TRUE(got[j] == want[j] || (std::isnan(got[j]) && std::isnan(want[j])))
        << what << "[" << j << "]: " << got[j] << " against " << want[j];
}

// Each further channel is half the previous one plus fresh noise, so neighbours are correlated.
// The generator is seeded anew in each call, and equal arguments give equal series. The channels
// share its draws, so channel 0 of two channels is not the series that one channel alone would
// give.
std::vector<std::vector<double>> series(size_t channels, size_t n) {
  std::mt19937_64 gen(11);
  std::normal_distribution<double> normal;
  std::vector<std::vector<double>> x(channels, std::vector<double>(n));
  for (size_t i = 0; i < n; ++i) {
    x[0][i] = normal(gen);
    for (size_t c = 1; c < channels; ++c) x[c][i] = 0.5 * x[c - 1][i] + normal(gen);
  }
  return x;
}

// Only jdes is changed. The header checks below count on the default window, detrending and
// confidence.
dunvel::spectrum_options small_plan() {
  dunvel::spectrum_options o;
  o.jdes = 40;
  return o;
}

std::string text_of(const dunvel::spectrum_result &r, const dunvel::result_units &u = {}) {
  std::ostringstream out;
  dunvel::write_csv(out, r, u);
  return out.str();
}

TEST(ResultsCsv, TheVersionIsTheProjects) {
  EXPECT_STREQ(dunvel::version, DUNVEL_PROJECT_VERSION);
}

TEST(ResultsCsv, ASpectrumWithItsHeaderUnitsAndEveryValue) {
  const dunvel::spectrum_result r = dunvel::spectrum(series(1, 20000)[0], 10.0, small_plan());
  dunvel::result_units units;
  units.unit = "V";
  const Csv csv = parsed(text_of(r, units));
  // The version is spelled out here and has to be edited along with the project's version.
  EXPECT_EQ(csv.header[0], "dunvel 1.0.0");
  // at() throws for an absent key, so a missing header line fails the test rather than comparing
  // with an empty text.
  EXPECT_EQ(csv.keys.at("class"), "LpsdResult");
  EXPECT_EQ(csv.keys.at("frequencies"), std::to_string(r.f.size()));
  EXPECT_EQ(csv.keys.at("channels"), "1");
  EXPECT_EQ(csv.keys.at("window"), "Kaiser");
  EXPECT_EQ(csv.keys.at("detrend"), "series-mean");  // the word of the Python package
  // 0.68 with 17 significant digits, the number that brings any double back unchanged.
  EXPECT_EQ(csv.keys.at("confidence"), "0.68000000000000005");
  // Reads the text back to a number and compares exactly, so the overlap may not be rounded in the
  // header.
  EXPECT_EQ(std::strtod(csv.keys.at("overlap").c_str(), nullptr), r.overlap);
  EXPECT_EQ(csv.keys.at("unit"), "V");
  EXPECT_EQ(csv.keys.at("frequency_unit"), "Hz");
  EXPECT_EQ(csv.names, (std::vector<std::string>{"f", "pxx", "p", "enbw", "r", "L", "m", "K",
                                                 "shift", "dof", "lower", "upper"}));
  // One unit per column in the order of names: 12 entries for 12 columns, with "1" for a pure
  // number.
  EXPECT_EQ(csv.keys.at("units"), "Hz,V^2/Hz,V^2,Hz,Hz,samples,1,1,samples,1,V^2/Hz,V^2/Hz");
  expect_same(csv.column("f"), r.f, "f");
  expect_same(csv.column("pxx"), r.Pxx, "pxx");
  expect_same(csv.column("p"), r.P, "p");
  expect_same(csv.column("K"), r.K, "K");
  expect_same(csv.column("dof"), r.dof, "dof");
  expect_same(csv.column("lower"), r.lower, "lower");
  // Without a unit only what needs none has one.
  EXPECT_EQ(parsed(text_of(r)).keys.at("units"), "Hz,,,Hz,Hz,samples,1,1,samples,1,,");
  EXPECT_EQ(parsed(text_of(r)).keys.count("unit"), 0u);
}

TEST(ResultsCsv, SeveralChannelsAColumnPerChannelAndPerEntryOfTheMatrices) {
  const dunvel::spectra_result r = dunvel::spectra(series(3, 20000), 10.0, small_plan());
  std::ostringstream out;
  dunvel::write_csv(out, r);
  const Csv csv = parsed(out.str());
  EXPECT_EQ(csv.keys.at("channels"), "3");
  const size_t nf = r.channels[0].f.size();
  // For 3 channels this is 47: f, two columns per channel for the density and the power, seven
  // shared ones, two per channel for the limits, then 9 matrix entries as real and imaginary parts
  // and 9 coherences.
  EXPECT_EQ(csv.names.size(), 1 + 3 * 2 + 7 + 3 * 2 + 9 * 2 + 9);
  for (int c = 0; c < 3; ++c) {
    const std::string k = std::to_string(c);
    expect_same(csv.column("pxx_" + k), r.channels[c].Pxx, "pxx_" + k);
    expect_same(csv.column("upper_" + k), r.channels[c].upper, "upper_" + k);
  }
  // pxy[a][b] at (a*C + b)*nf: the conjugate below the diagonal.
  const std::vector<double> &re = csv.column("pxy_0_2_re"), &im = csv.column("pxy_2_0_im");
  for (size_t j = 0; j < nf; ++j) {
    // With C = 3 the entry (0, 2) starts at (0*3 + 2)*nf = 2*nf. The column of entry (2, 0) is
    // checked against the same values with the sign of the imaginary part turned.
    EXPECT_EQ(re[j], r.Pxy[2 * nf + j].real());
    EXPECT_EQ(im[j], -r.Pxy[2 * nf + j].imag());
  }
  // Entry (1, 2) is block 1*3 + 2 = 5, hence the values from 5*nf up to 6*nf.
  expect_same(csv.column("coherence_1_2"),
              std::vector<double>(r.coherence.begin() + 5 * nf, r.coherence.begin() + 6 * nf),
              "coherence_1_2");
}

TEST(ResultsCsv, APairWithTheUnitsOfItsTwoSeries) {
  const std::vector<std::vector<double>> x = series(2, 20000);
  dunvel::spectrum_options o = small_plan();
  o.detrend = "segment-linear";
  o.confidence = 0.95;
  const dunvel::cross_result r = dunvel::cross_spectra(x[0], x[1], 10.0, o);
  dunvel::result_units units;
  units.unit = "V";
  units.y_unit = "m/s";
  std::ostringstream out;
  dunvel::write_csv(out, r, units);
  const Csv csv = parsed(out.str());
  EXPECT_EQ(csv.keys.at("class"), "CrossSpectra");
  // The file's word differs from the option's: "segment-linear" is written as "linear", while the
  // default of the single spectrum above is written as "series-mean".
  EXPECT_EQ(csv.keys.at("detrend"), "linear");
  EXPECT_EQ(csv.keys.at("unit"), "V, m/s");
  EXPECT_EQ(csv.keys.count("channels"), 0u);
  std::map<std::string, std::string> unit_of;
  const std::vector<std::string> units_line = split(csv.keys.at("units"), ',');
  // Must hold before the loop, which reads units_line at each column's index.
  ASSERT_EQ(units_line.size(), csv.names.size());
  for (size_t c = 0; c < csv.names.size(); ++c) unit_of[csv.names[c]] = units_line[c];
  // A unit name that is absent from the map would come back empty and fail here. The compound unit
  // m/s is put in parentheses so that products and quotients stay unambiguous.
  EXPECT_EQ(unit_of["pxy_re"], "V*(m/s)/Hz");
  EXPECT_EQ(unit_of["pyy"], "(m/s)^2/Hz");
  EXPECT_EQ(unit_of["H_im"], "(m/s)/V");
  EXPECT_EQ(unit_of["phase_interval_1"], "rad");
  expect_same(csv.column("radius"), r.radius, "radius");
  // The suffix 0 stands for the lower limit and 1 for the upper one.
  expect_same(csv.column("magnitude_interval_0"), r.magnitude_lower, "magnitude_interval_0");
  expect_same(csv.column("pyy_interval_1"), r.Pyy_upper, "pyy_interval_1");
  const std::vector<double> &hre = csv.column("H_re");
  for (size_t j = 0; j < r.H.size(); ++j) EXPECT_EQ(hre[j], r.H[j].real());
}

TEST(ResultsCsv, RefusesUnitsThatWouldBreakTheLayoutAndAFailedStream) {
  const dunvel::spectrum_result r = dunvel::spectrum(series(1, 5000)[0], 10.0, small_plan());
  // Commas, line breaks, surrounding blanks, a line separator, a no-break
  // space, a soft hyphen, text that is no UTF-8.
  for (const char *unit : {"V,m", "V\nclass: CrossSpectra", " V", "V\r", "V\u2028",
                           "\u00a0V", "m\u00ads", "V\xff"}) {
    dunvel::result_units u;
    u.unit = unit;
    std::ostringstream out;
    EXPECT_THROW(dunvel::write_csv(out, r, u), dunvel::error) << unit;
    // The refusal has to come before the first character is written, so that no partial file is
    // left behind.
    EXPECT_TRUE(out.str().empty()) << unit;
  }
  dunvel::result_units only_y;
  // A single spectrum has no second series, so a unit for y is refused even though the text itself
  // is acceptable.
  only_y.y_unit = "m";
  std::ostringstream out;
  EXPECT_THROW(dunvel::write_csv(out, r, only_y), dunvel::error);
  std::ostringstream failed;
  // The stream is already bad before the call; the writer must report this instead of returning as
  // if the result had been written.
  failed.setstate(std::ios::badbit);
  EXPECT_THROW(dunvel::write_csv(failed, r), dunvel::error);
  // Units a reader takes: any UTF-8 letters and signs.
  dunvel::result_units micro;
  micro.unit = "\u00b5m/s^2";
  std::ostringstream fine;
  dunvel::write_csv(fine, r, micro);
  EXPECT_EQ(parsed(fine.str()).keys.at("unit"), "\u00b5m/s^2");
}

TEST(ResultsCsv, RefusesAResultThatIsNotOneValuePerFrequencyOrBreaksAHeaderLine) {
  const dunvel::spectrum_result whole = dunvel::spectrum(series(1, 5000)[0], 10.0, small_plan());
  // Each copy gets a single defect, so a refusal can be traced to one cause: a column too short, a
  // column too long, a text that breaks the header.
  dunvel::spectrum_result cut = whole, long_psd = whole, window = whole;
  cut.lower.resize(5);
  long_psd.Pxx.push_back(1.0);
  // The line break would start a second header line, which a reader such as parsed() would take
  // for the unit.
  window.window = "Kaiser\n# unit: evil";
  for (const dunvel::spectrum_result *r : {&cut, &long_psd, &window}) {
    std::ostringstream out;
    EXPECT_THROW(dunvel::write_csv(out, *r), dunvel::error);
    EXPECT_TRUE(out.str().empty());
  }
  dunvel::spectra_result both = dunvel::spectra(series(2, 5000), 10.0, small_plan());
  dunvel::spectra_result short_channel = both, other_plan = both, short_matrix = both;
  short_channel.channels[1].Pxx.resize(3);
  // All sizes still agree here; only a comparison of the frequencies themselves can tell that the
  // channels do not share one f column.
  other_plan.channels[1].f[0] *= 2;
  short_matrix.Pxy.pop_back();
  for (const dunvel::spectra_result *r : {&short_channel, &other_plan, &short_matrix}) {
    std::ostringstream out;
    EXPECT_THROW(dunvel::write_csv(out, *r), dunvel::error);
    EXPECT_TRUE(out.str().empty());
  }
  // The two calls of series() give the same data, so the channels taken from them belong together.
  dunvel::cross_result pair = dunvel::cross_spectra(series(2, 5000)[0], series(2, 5000)[1], 10.0,
                                                    small_plan());
  pair.H.pop_back();
  std::ostringstream out;
  EXPECT_THROW(dunvel::write_csv(out, pair), dunvel::error);
}

}  // namespace
