// The table of options in docs/vocabulary.md against the C++ interface:
// every C++ option it lists exists, and its stated default is the one the
// interface uses (a spectrum with the option set to that value equals the
// spectrum with the defaults, bit for bit); every option of
// spectrum_options is listed.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dunvel/dunvel.hpp"
#include "gaussian_noise.h"

namespace {

// A cell's text without its code marks and the quotes around a string.
std::string trimmed(std::string s) {
  std::string plain;
  for (const char c : s)
    if (c != '`') plain += c;
  s = plain;
  const char *space = " \"";
  const size_t first = s.find_first_not_of(space);
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// The rows of the option tables: C++ name and C++ default of each, as the
// table writes them (columns 3 and 7 of 8).
std::vector<std::pair<std::string, std::string>> cpp_options() {
  std::ifstream in(DUNVEL_VOCABULARY);
  EXPECT_TRUE(in.good()) << "cannot read " << DUNVEL_VOCABULARY;
  std::vector<std::pair<std::string, std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 3, "| `") != 0 && line.compare(0, 3, "| |") != 0) continue;
    std::vector<std::string> cells;
    std::stringstream row(line.substr(1));
    std::string cell;
    while (std::getline(row, cell, '|')) cells.push_back(cell);
    if (cells.size() != 8) continue;  // the other tables
    const std::string name = trimmed(cells[2]);
    if (!name.empty()) rows.emplace_back(name, trimmed(cells[6]));
  }
  return rows;
}

using Setter = std::function<void(dunvel::spectrum_options *, const std::string &)>;

// How each option of spectrum_options is set from the table's text.
const std::map<std::string, Setter> &setters() {
  static const std::map<std::string, Setter> all = {
      {"window", [](dunvel::spectrum_options *o, const std::string &v) { o->window = v; }},
      {"psll", [](dunvel::spectrum_options *o, const std::string &v) { o->psll = std::stod(v); }},
      {"jdes", [](dunvel::spectrum_options *o, const std::string &v) { o->jdes = std::stod(v); }},
      {"kdes", [](dunvel::spectrum_options *o, const std::string &v) { o->kdes = std::stod(v); }},
      {"kmin", [](dunvel::spectrum_options *o, const std::string &v) { o->kmin = std::stod(v); }},
      {"fmin", [](dunvel::spectrum_options *o, const std::string &v) { o->fmin = std::stod(v); }},
      {"fmax", [](dunvel::spectrum_options *o, const std::string &v) { o->fmax = std::stod(v); }},
      {"overlap",
       [](dunvel::spectrum_options *o, const std::string &v) { o->overlap = std::stod(v); }},
      {"detrend", [](dunvel::spectrum_options *o, const std::string &v) { o->detrend = v; }},
      {"confidence",
       [](dunvel::spectrum_options *o, const std::string &v) { o->confidence = std::stod(v); }},
      {"threads",
       [](dunvel::spectrum_options *o, const std::string &v) { o->threads = std::stoi(v); }},
  };
  return all;
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(Vocabulary, EveryCppOptionOfTheTableHasItsStatedDefault) {
  const std::vector<double> x = gaussian_noise(20000, 3);
  const dunvel::spectrum_result plain = dunvel::spectrum(x, 10.0);
  std::set<std::string> listed;
  for (const auto &[name, stated] : cpp_options()) {
    SCOPED_TRACE(name + " = " + stated);
    listed.insert(name);
    if (name == "block_size (of block_options)") {
      EXPECT_EQ(stated, "0 (2^20)");
      EXPECT_EQ(0, dunvel::block_options().block_size);
      continue;
    }
    if (name.find("(argument") != std::string::npos) continue;  // arguments, not options
    const auto setter = setters().find(name);
    ASSERT_NE(setter, setters().end()) << "the table lists an option the interface lacks";
    dunvel::spectrum_options o;
    setter->second(&o, stated);
    const dunvel::spectrum_result explicit_default = dunvel::spectrum(x, 10.0, o);
    EXPECT_TRUE(same_bits(plain.f, explicit_default.f));
    EXPECT_TRUE(same_bits(plain.Pxx, explicit_default.Pxx));
    EXPECT_TRUE(same_bits(plain.lower, explicit_default.lower));
  }
  for (const auto &[name, setter] : setters())
    EXPECT_EQ(1u, listed.count(name)) << name << " is not in the table";
}

}  // namespace
