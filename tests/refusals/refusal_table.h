// refusal_table.h: what every row of the refusal tables shares. A row is one
// call of a command; it either must be refused with an error in the
// command's own style that names what is wrong, or (rows marked valid) must
// give the same results as a plainer call of the same meaning. Either way
// the call must not misuse the host, change an argument or leave arrays of
// its own behind.
#ifndef DUNVEL_TESTS_REFUSAL_TABLE_H
#define DUNVEL_TESTS_REFUSAL_TABLE_H

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "mexhost.h"

namespace refusals {

using mexhost::Array;
using mexhost::CallResult;
using mexhost::Plugin;
using Args = std::vector<Array>;
using MakeArgs = std::function<Args()>;
using MakeArray = std::function<Array()>;

struct Row {
  std::string name;
  int nlhs;
  MakeArgs args;
  // Refused rows: a part of the error text that names the fault.
  std::string mentions;
  // Valid rows: checks the successful result.
  std::function<void(const CallResult&)> check;
};

inline void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

inline std::string row_name(const testing::TestParamInfo<Row>& info) { return info.param.name; }

inline Plugin& plugin(const std::string& command) {
  return mexhost::loaded_plugin(mexhost::plugin_path(command));
}

inline CallResult call(const std::string& command, int nlhs, const Args& args) {
  std::vector<const mxArray*> pointers;
  for (const Array& a : args) pointers.push_back(a.get());
  return plugin(command).call(nlhs, pointers);
}


// A check for valid rows: the results equal those of the plainer call.
inline std::function<void(const CallResult&)> same_results_as(const std::string& command, int nlhs,
                                                              MakeArgs plain) {
  return [command, nlhs, plain](const CallResult& r) {
    const CallResult expected = call(command, nlhs, plain());
    ASSERT_FALSE(expected.failed) << "the plain call failed: " << expected.error;
    ASSERT_EQ(r.outputs.size(), expected.outputs.size());
    for (size_t k = 0; k < r.outputs.size(); ++k)
      EXPECT_TRUE(mexhost::same(r.outputs[k].get(), expected.outputs[k].get())) << "result " << k + 1;
  };
}

// The errors a command may end with: "### ..." and, for the filter
// commands, two texts of their own.
inline bool command_style_error(const std::string& text, bool filter_command) {
  if (text.compare(0, 4, "### ") == 0) return true;
  return filter_command &&
         (text == "Above field is empty!" ||
          text == "the number of denominator coefficients must be greater than                 or "
                  "equal to the number of numerator coefficients.");
}

// Runs a row and checks its outcome.
inline void run_row(const std::string& command, const Row& row, bool filter_command) {
  const Args args = row.args();
  Args before;
  for (const Array& a : args) before.emplace_back(a ? mxDuplicateArray(a.get()) : nullptr);

  const CallResult r = call(command, row.nlhs, args);

  for (const std::string& fault : r.host_faults) ADD_FAILURE() << "host fault: " << fault;
  EXPECT_EQ(r.reclaimed_arrays, 0) << "arrays made by the command were left to the host";
  for (size_t k = 0; k < args.size(); ++k)
    EXPECT_TRUE(mexhost::same(args[k].get(), before[k].get())) << "argument " << k + 1 << " was changed";

  if (!row.mentions.empty()) {
    ASSERT_TRUE(r.failed) << "accepted; console:\n" << r.console;
    EXPECT_TRUE(command_style_error(r.error, filter_command)) << r.error;
    EXPECT_NE(r.error.find(row.mentions), std::string::npos)
        << "the error does not name '" << row.mentions << "': " << r.error;
  } else {
    ASSERT_FALSE(r.failed) << "refused a valid call: " << r.error;
    row.check(r);
  }
}

// ---- argument values ---------------------------------------------------------

inline Array scalar_of(mxClassID cls, double v) {
  Array a = mexhost::numeric(cls, 1, 1);
  switch (cls) {
    case mxINT32_CLASS: *static_cast<int32_t*>(mxGetData(a.get())) = static_cast<int32_t>(v); break;
    case mxSINGLE_CLASS: *static_cast<float*>(mxGetData(a.get())) = static_cast<float>(v); break;
    case mxLOGICAL_CLASS: *static_cast<mxLogical*>(mxGetData(a.get())) = v != 0; break;
    default: *mxGetPr(a.get()) = v; break;
  }
  return a;
}

inline Array complex_scalar(double re, double im) {
  Array a = mexhost::complex_dbl(1, 1);
  *mxGetPr(a.get()) = re;
  *mxGetPi(a.get()) = im;
  return a;
}

// A value of class `kind` standing where a number v belongs.
struct WrongClass {
  std::string name;
  std::function<Array(double v)> make;
};

// char, int32, single, logical, complex, cell and struct, each holding v.
inline std::vector<WrongClass> wrong_classes_for_number() {
  return {
      {"char", [](double v) { return mexhost::str(std::to_string(static_cast<long long>(v))); }},
      {"int32", [](double v) { return scalar_of(mxINT32_CLASS, v); }},
      {"single", [](double v) { return scalar_of(mxSINGLE_CLASS, v); }},
      {"logical", [](double v) { return scalar_of(mxLOGICAL_CLASS, v); }},
      {"complex", [](double v) { return complex_scalar(v, 1.0); }},
      {"cell",
       [](double v) {
         Array c = mexhost::cell(1, 1);
         mxSetCell(c.get(), 0, mexhost::scalar(v).release());
         return c;
       }},
      {"struct",
       [](double v) {
         std::vector<Array> values;
         values.push_back(mexhost::scalar(v));
         return mexhost::structure({"value"}, std::move(values));
       }},
  };
}

// The same classes standing where a text belongs, with double in place of char.
inline std::vector<WrongClass> wrong_classes_for_text() {
  std::vector<WrongClass> kinds = wrong_classes_for_number();
  kinds[0] = {"double", [](double v) { return mexhost::scalar(v); }};
  return kinds;
}

inline Array empty_double() { return mexhost::dbl(0, 0); }

// Makers of argument values for the rows: a number, a row of numbers, a text.
inline MakeArray number(double v) {
  return [v] { return mexhost::scalar(v); };
}
inline MakeArray values(std::vector<double> v) {
  return [v] { return mexhost::row(v); };
}
inline MakeArray text(std::string s) {
  return [s] { return mexhost::str(s); };
}

}  // namespace refusals

#endif  // DUNVEL_TESTS_REFUSAL_TABLE_H
