// Tests of the embedded host through the probe plug-in: console, warnings,
// errors, memory accounting and failure injection, every array kind, the
// string operations, structures, ownership rules and the loader's refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "mexhost.h"

using mexhost::Array;
using mexhost::CallResult;
using mexhost::Plugin;

namespace {

// Loads the probe plug-in once per test suite and shares it between the tests. Suites derived from
// this class use the same static pointer; that works because GoogleTest runs suites one after
// another, each tearing down before the next sets up.
class Probe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    // The raw pointer takes over ownership from the unique_ptr; TearDownTestSuite deletes it.
    plugin_ = Plugin::load(PROBE_PLUGIN, &why).release();
    ASSERT_NE(plugin_, nullptr) << why;
  }
  static void TearDownTestSuite() {
    delete plugin_;
    plugin_ = nullptr;
  }

  // Runs operation op with the further arguments.
  static CallResult run(const std::string& op, int nlhs = 1,
                        std::vector<const mxArray*> more = {}, int fail_at = 0) {
    // args holds plain pointers, so this array must live until the call returns. It becomes
    // prhs[0]; the further arguments follow from prhs[1] on.
    Array name = mexhost::str(op);
    std::vector<const mxArray*> args{name.get()};
    args.insert(args.end(), more.begin(), more.end());
    return plugin_->call(nlhs, args, fail_at);
  }

  // Static because the suite's set-up and tear-down are static and GoogleTest makes a new fixture
  // object for each test.
  static Plugin* plugin_;
};

Plugin* Probe::plugin_ = nullptr;

TEST_F(Probe, ReportsItsVersion) { EXPECT_EQ(plugin_->version(), "MATLAB R14 native"); }

TEST_F(Probe, CollectsConsoleTextInOrder) {
  CallResult r = run("print");
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(r.console, "* line 1\n* psll: 31.5\n");
  // One result was asked for and the command set none: the slot exists but is null, which counts
  // neither as a failure nor as a host fault.
  ASSERT_EQ(r.outputs.size(), 1u);
  EXPECT_EQ(r.outputs[0], nullptr);
  EXPECT_TRUE(r.host_faults.empty());
}

// The host may end a call at any console line: nothing after it runs.
TEST_F(Probe, AConsoleLineCanEndTheCall) {
  Array name = mexhost::str("print");
  mexhost::Injection inject;
  // Counted from 1. The second line is counted in print_calls but does not reach the console text,
  // as the call ends there.
  inject.end_at_print = 2;
  CallResult r = plugin_->call(1, {name.get()}, inject);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error, mexhost::kInterruptedAtPrintError);
  EXPECT_EQ(r.console, "* line 1\n");
  EXPECT_EQ(r.print_calls, 2);
  // Run again without an injection, the command prints both lines, and the count starts at zero
  // for the new call.
  EXPECT_EQ(run("print").print_calls, 2);
}

TEST_F(Probe, WarningsReturnToTheCommand) {
  CallResult r = run("warn");
  EXPECT_FALSE(r.failed);
  // Warnings are collected apart from the console text. The line printed between them shows that
  // the warning call came back to the command.
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"first warning", "second warning"}));
  EXPECT_EQ(r.console, "went on\n");
}

TEST_F(Probe, ErrorEndsTheCommandAndDropsItsResults) {
  // The command stores a result, prints, then raises the error, so there is something to drop.
  CallResult r = run("error");
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error, "### probe failed");
  EXPECT_EQ(r.error_id, "");
  EXPECT_EQ(r.console, "before\n");  // nothing after the error call ran
  // No slots at all after a failure, unlike a successful call that sets nothing, which leaves a
  // null slot.
  EXPECT_TRUE(r.outputs.empty());
  EXPECT_EQ(r.reclaimed_arrays, 1);  // the result it had already stored
}

TEST_F(Probe, ErrorWithIdentifierIsFormatted) {
  CallResult r = run("error_id");
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error, "### bad value 7");
  EXPECT_EQ(r.error_id, "dunvel:probe");
}

TEST_F(Probe, UnknownExceptionIsAFailureNotACrash) {
  CallResult r = run("throw");
  EXPECT_TRUE(r.failed);
  EXPECT_NE(r.error.find("plain exception"), std::string::npos);
  // An error raised through the mex functions is an ordinary way to fail. A C++ exception that
  // leaves the command fails the call as well, but is also recorded as a host fault.
  EXPECT_FALSE(r.host_faults.empty());
}

TEST_F(Probe, BlocksAndArraysLeftAtTheEndAreReclaimed) {
  CallResult r = run("leak");
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(r.console, "1\n");
  // mxMalloc is counted along with the two mxCalloc calls. One of the three blocks is freed by the
  // command, which leaves two to reclaim; the array is counted separately.
  EXPECT_EQ(r.calloc_calls, 3);
  EXPECT_EQ(r.reclaimed_blocks, 2);
  EXPECT_EQ(r.reclaimed_arrays, 1);
}

TEST_F(Probe, ReleasingABlockTwiceIsRefused) {
  CallResult r = run("free_twice");
  // The refused second release is recorded but does not end the call. The first one took effect,
  // so no block is left over.
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(r.reclaimed_blocks, 0);
  ASSERT_EQ(r.host_faults.size(), 1u);
  EXPECT_NE(r.host_faults[0].find("mxFree"), std::string::npos);
}

// ---- injected allocation failures --------------------------------------------------

struct InjectionCase {
  const char* name;
  // Which allocation of the call fails, counted from 1; 0 injects nothing.
  int fail_at;
  const char* error;  // null: the call succeeds
  // Includes the allocation that failed.
  int calloc_calls;
};

void PrintTo(const InjectionCase& c, std::ostream* os) { *os << c.name; }

// Probe already derives from testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base. The name is also that of mexhost::Injection,
// which tests must therefore write with its namespace.
class Injection : public Probe, public ::testing::WithParamInterface<InjectionCase> {};

TEST_P(Injection, KthAllocationOfTheCallFails) {
  const InjectionCase& c = GetParam();
  Array n = mexhost::scalar(3);
  CallResult r = run("alloc", 1, {n.get()}, c.fail_at);
  EXPECT_EQ(r.calloc_calls, c.calloc_calls);
  // The command frees none of its blocks, so every block it got is reclaimed. A failed allocation
  // is counted but gives no block: failing at 2 means 2 calls and 1 block, with no failure it is 3
  // and 3.
  EXPECT_EQ(r.reclaimed_blocks, c.calloc_calls - (c.error != nullptr ? 1 : 0));
  if (c.error == nullptr) {
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(mexhost::values(r.outputs[0].get()), std::vector<double>{3});
  } else {
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, c.error);
  }
}

// The command asks for three blocks, so failing at 4 is never reached and the call succeeds like
// the one without an injection.
INSTANTIATE_TEST_SUITE_P(
    Mexhost, Injection,
    ::testing::Values(InjectionCase{"none", 0, nullptr, 3},
                      InjectionCase{"first", 1, "### allocation 1 failed", 1},
                      InjectionCase{"second", 2, "### allocation 2 failed", 2},
                      InjectionCase{"last", 3, "### allocation 3 failed", 3},
                      InjectionCase{"beyond_the_last", 4, nullptr, 3}),
    [](const ::testing::TestParamInfo<InjectionCase>& info) { return info.param.name; });

TEST_F(Probe, InjectionCountsPerCall) {
  Array n = mexhost::scalar(2);
  // This call uses up two allocations. Were the count carried over, number 1 would be past already
  // and the next call would succeed.
  ASSERT_FALSE(run("alloc", 1, {n.get()}).failed);
  // A fresh count: the first block of this call fails, not the third overall.
  CallResult r = run("alloc", 1, {n.get()}, 1);
  EXPECT_EQ(r.error, "### allocation 1 failed");
}

// ---- failed array creations ------------------------------------------------------------

// The host never hands a command a null array: an array it cannot create
// ends the call with an out-of-memory error, as MATLAB and Octave do, and
// what the call had made is reclaimed.
TEST_F(Probe, ArrayTooLargeForMemoryEndsTheCall) {
  // 2^31 on each side makes 2^62 doubles or 2^65 bytes, more than a 64-bit address can reach, so
  // the creation fails on any machine.
  Array side = mexhost::scalar(2147483648.0);
  CallResult r = run("huge", 1, {side.get(), side.get()});
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error, mexhost::kOutOfMemoryError);
  // The command prints right after the creation, so an empty console shows that control did not
  // return to it.
  EXPECT_EQ(r.console, "");
  // A failed creation is counted too. The arguments were built before the call and are not.
  EXPECT_EQ(r.create_calls, 1);
  EXPECT_TRUE(r.host_faults.empty());
}

// make creates 13 arrays (scalars and strings stored in the structure and
// the cell among them); each one in turn fails.
TEST_F(Probe, EachCreationInTurnCanFail) {
  // Seven plain arrays and strings for slots 0 to 6, the structure with its three field values,
  // and the cell with its one: 7 + 4 + 2 = 13.
  const CallResult ok = run("make", 9);
  ASSERT_FALSE(ok.failed) << ok.error;
  ASSERT_EQ(ok.create_calls, 13);
  // From the ninth creation on, a failure hits a structure or cell that is already built and
  // perhaps partly filled. The empty fault list shows that such half-finished nesting is cleaned
  // up without complaint.
  for (int k = 1; k <= ok.create_calls; ++k) {
    mexhost::Injection inject;
    inject.fail_create_at = k;
    Array name = mexhost::str("make");
    CallResult r = plugin_->call(9, {name.get()}, inject);
    EXPECT_TRUE(r.failed) << "k=" << k;
    EXPECT_EQ(r.error, mexhost::kOutOfMemoryError) << "k=" << k;
    EXPECT_EQ(r.create_calls, k);
    EXPECT_TRUE(r.outputs.empty());
    EXPECT_TRUE(r.host_faults.empty());
  }
  mexhost::Injection beyond;
  // One past the last creation is not reached, so the call succeeds.
  beyond.fail_create_at = ok.create_calls + 1;
  Array name = mexhost::str("make");
  EXPECT_FALSE(plugin_->call(9, {name.get()}, beyond).failed);
}

// A scalar is one creation, although the host builds it as a 1 x 1 matrix.
TEST_F(Probe, CreationsAreCountedOnceEach) {
  Array v = mexhost::scalar(4);
  CallResult r = run("scalar", 1, {v.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(r.create_calls, 1);
}

// Between calls a creation that cannot be had stays a null result for the
// host's own helpers to report.
TEST(Helpers, CreationBetweenCallsGivesNull) {
  // Two to the power of half the bits of mwSize. The element count side * side is then just one
  // more than mwSize can hold and would wrap to 0: with 32 bits, 65536 * 65536 = 2^32. A plain
  // multiplication would make this look like an empty matrix.
  const mwSize side = static_cast<mwSize>(1) << (sizeof(mwSize) * 4);
  EXPECT_EQ(mxCreateDoubleMatrix(side, side, mxREAL), nullptr);
  // The helper turns the null into an exception, so a test cannot go on with a missing array.
  EXPECT_THROW(mexhost::dbl(side, side), std::invalid_argument);
}

// The interrupt a test injects is seen from the k-th query on.
TEST_F(Probe, InterruptIsPendingFromTheChosenQuery) {
  Array name = mexhost::str("interrupt");
  Array n = mexhost::scalar(5);
  mexhost::Injection inject;
  inject.interrupt_at = 3;
  CallResult r = plugin_->call(1, {name.get(), n.get()}, inject);
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(mexhost::values(r.outputs[0].get()), (std::vector<double>{0, 0, 1, 1, 1}));
  EXPECT_EQ(r.interrupt_queries, 5);
  // Without an injection no query reports an interrupt, so the one set before does not outlast its
  // call.
  CallResult quiet = run("interrupt", 1, {n.get()});
  EXPECT_EQ(mexhost::values(quiet.outputs[0].get()), (std::vector<double>{0, 0, 0, 0, 0}));
}

// ---- arrays a command creates ----------------------------------------------------------

TEST_F(Probe, ReturnsEveryArrayKind) {
  CallResult r = run("make", 9);
  ASSERT_FALSE(r.failed) << r.error;
  ASSERT_EQ(r.outputs.size(), 9u);
  // Checked with a fatal assertion, since everything below reads through these pointers.
  for (const Array& a : r.outputs) ASSERT_NE(a, nullptr);
  // Values stored in the structure and the cell belong to them and leave the call with them, so
  // they do not count as left behind.
  EXPECT_EQ(r.reclaimed_arrays, 0);
  EXPECT_TRUE(r.host_faults.empty());

  // Values are compared in memory order, column by column: the first column holds 1 and 2.
  const mxArray* d = r.outputs[0].get();
  EXPECT_EQ(mexhost::dims(d), (std::vector<size_t>{2, 3}));
  EXPECT_EQ(mexhost::values(d), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_FALSE(mxIsComplex(d));

  const mxArray* z = r.outputs[1].get();
  ASSERT_TRUE(mxIsComplex(z));
  // values() gives the real part. The command set one real and one imaginary element; the other
  // two must read as zero.
  EXPECT_EQ(mexhost::values(z), (std::vector<double>{1.5, 0}));
  EXPECT_EQ(mxGetPi(z)[0], 0.0);
  EXPECT_EQ(mxGetPi(z)[1], -2.5);

  const mxArray* s = r.outputs[2].get();
  ASSERT_EQ(mxGetClassID(s), mxSINGLE_CLASS);
  // mxGetPr is for doubles and gives null for a single array; its elements are reached through
  // mxGetData.
  EXPECT_EQ(mxGetPr(s), nullptr);
  const float* ps = static_cast<const float*>(mxGetData(s));
  EXPECT_EQ(ps[0], 0.25f);
  EXPECT_EQ(ps[1], 0.0f);
  EXPECT_EQ(ps[2], -1.0f);
  EXPECT_THROW(mexhost::values(s), std::invalid_argument);

  const mxArray* i32 = r.outputs[3].get();
  ASSERT_EQ(mxGetClassID(i32), mxINT32_CLASS);
  EXPECT_EQ(mexhost::dims(i32), (std::vector<size_t>{2, 1}));
  EXPECT_EQ(static_cast<const int32_t*>(mxGetData(i32))[1], -7);
  EXPECT_TRUE(mxIsNumeric(i32));

  EXPECT_EQ(mxGetClassID(r.outputs[4].get()), mxUINT8_CLASS);
  // 200 lies above 127, so reading the byte as signed would give -56.
  EXPECT_EQ(mxGetScalar(r.outputs[4].get()), 200.0);

  const mxArray* b = r.outputs[5].get();
  ASSERT_TRUE(mxIsLogical(b));
  EXPECT_FALSE(mxIsNumeric(b));
  EXPECT_EQ(mxGetLogicals(b)[0], 0);
  EXPECT_EQ(mxGetLogicals(b)[1], 1);

  const mxArray* text = r.outputs[6].get();
  EXPECT_EQ(mexhost::dims(text), (std::vector<size_t>{1, 5}));  // five characters, six bytes
  // The array stores one unit per character, here the code point U+00E9, and text() encodes it as
  // the two bytes C3 A9 again.
  EXPECT_EQ(mxGetChars(text)[1], 0xE9);
  EXPECT_EQ(mexhost::text(text), "h\xc3\xa9llo");

  const mxArray* st = r.outputs[7].get();
  ASSERT_TRUE(mxIsStruct(st));
  EXPECT_EQ(mexhost::dims(st), (std::vector<size_t>{1, 2}));
  EXPECT_EQ(mexhost::field_names(st), (std::vector<std::string>{"a", "b"}));
  // The helper field() takes the name and then the element, while mxGetFieldByNumber takes the
  // element and then the field number.
  EXPECT_EQ(mexhost::values(mexhost::field(st, "a", 0)), std::vector<double>{10});
  EXPECT_EQ(mexhost::text(mexhost::field(st, "a", 1)), "x");
  EXPECT_EQ(mexhost::values(mxGetFieldByNumber(st, 0, 1)), std::vector<double>{11});
  EXPECT_EQ(mxGetFieldByNumber(st, 1, 1), nullptr);
  EXPECT_EQ(mxGetFieldByNumber(st, 2, 0), nullptr);  // no element 2
  EXPECT_EQ(mxGetFieldByNumber(st, 0, 2), nullptr);  // no field 2

  const mxArray* c = r.outputs[8].get();
  ASSERT_TRUE(mxIsCell(c));
  EXPECT_EQ(mexhost::values(mxGetCell(c, 0)), std::vector<double>{3});
  // Cell 1 was left unset and cell 2 does not exist; both give null, so a reader cannot tell them
  // apart by this alone.
  EXPECT_EQ(mxGetCell(c, 1), nullptr);
  EXPECT_EQ(mxGetCell(c, 2), nullptr);
}

TEST_F(Probe, StoringAFieldAgainDestroysThePreviousValue) {
  CallResult r = run("replace");
  ASSERT_FALSE(r.failed);
  EXPECT_EQ(mexhost::values(mexhost::field(r.outputs[0].get(), "v")), std::vector<double>{2});
  // Had the first value merely been replaced and not destroyed, it would be reclaimed here and the
  // count would be 1.
  EXPECT_EQ(r.reclaimed_arrays, 0);
  EXPECT_TRUE(r.host_faults.empty());
}

TEST_F(Probe, ReadsWhichFieldsAreSet) {
  // The vector is passed as a temporary, so the structure can take the arrays over. The null entry
  // leaves field b unset.
  Array s = mexhost::structure({"a", "b", "c"}, [] {
    std::vector<Array> v;
    v.push_back(mexhost::scalar(1));
    v.push_back(nullptr);
    v.push_back(mexhost::str("x"));
    return v;
  }());
  CallResult r = run("fields", 1, {s.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(mexhost::values(r.outputs[0].get()), (std::vector<double>{1, 0, 1}));
}

// ---- strings ------------------------------------------------------------------------------

struct GetStringCase {
  const char* name;
  const char* text;  // null: a double scalar instead of a char array
  // Size of the buffer in bytes, with the terminator included.
  int buflen;
  // 0 when the whole text was copied, 1 when it was cut or the array holds no text. A double
  // because the command returns it as a scalar.
  double status;
  const char* copied;
};

void PrintTo(const GetStringCase& c, std::ostream* os) { *os << c.name; }

class GetString : public Probe, public ::testing::WithParamInterface<GetStringCase> {};

TEST_P(GetString, CopiesAndReportsCuts) {
  const GetStringCase& c = GetParam();
  // 65 is the code of 'A', so a number wrongly read as text would show up as "A" instead of the
  // empty string.
  Array a = c.text != nullptr ? mexhost::str(c.text) : mexhost::scalar(65);
  Array len = mexhost::scalar(c.buflen);
  // Three results must be asked for: the command leaves out the copied text and the terminator
  // flag when fewer are wanted.
  CallResult r = run("getstring", 3, {a.get(), len.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(mexhost::values(r.outputs[0].get()), std::vector<double>{c.status});
  EXPECT_EQ(mexhost::text(r.outputs[1].get()), c.copied);
  // The result is terminated inside the buffer in every case, a cut text and a refused array
  // included.
  EXPECT_EQ(mexhost::values(r.outputs[2].get()), std::vector<double>{1});
}

// "hello" needs 6 bytes with its terminator, so 5 bytes hold "hell" and report a cut. The accented
// letter takes two bytes: after "h" a buffer of 3 has room for one of them and the terminator, so
// the copy stops at "h" rather than keep half a character. "h" with that letter fits 4 bytes
// exactly: 1 + 2 + 1.
INSTANTIATE_TEST_SUITE_P(
    Mexhost, GetString,
    ::testing::Values(GetStringCase{"fits_exactly", "hello", 6, 0, "hello"},
                      GetStringCase{"room_to_spare", "hello", 40, 0, "hello"},
                      GetStringCase{"one_short", "hello", 5, 1, "hell"},
                      GetStringCase{"terminator_only", "hello", 1, 1, ""},
                      GetStringCase{"empty_text", "", 1, 0, ""},
                      GetStringCase{"not_cut_inside_a_character", "h\xc3\xa9llo", 3, 1, "h"},
                      GetStringCase{"multibyte_fits", "h\xc3\xa9", 4, 0, "h\xc3\xa9"},
                      GetStringCase{"not_a_char_array", nullptr, 10, 1, ""}),
    [](const ::testing::TestParamInfo<GetStringCase>& info) { return info.param.name; });

TEST_F(Probe, CharMatrixRowsAreBlankPadded) {
  CallResult r = run("charmat");
  ASSERT_FALSE(r.failed) << r.error;
  const mxArray* m = r.outputs[0].get();
  // The longest text sets the width: 3 rows of 4 characters, the empty text becoming four blanks.
  EXPECT_EQ(mexhost::dims(m), (std::vector<size_t>{3, 4}));
  EXPECT_EQ(mexhost::rows(m), (std::vector<std::string>{"ab  ", "abcd", "    "}));
  // column-major: the first column holds the first character of every row
  EXPECT_EQ(mxGetChars(m)[0], 'a');
  EXPECT_EQ(mxGetChars(m)[1], 'a');
  EXPECT_EQ(mxGetChars(m)[2], ' ');
  // Row r of column c is at r + 3 * c, so index 3 is the second character of the first row.
  EXPECT_EQ(mxGetChars(m)[3], 'b');
}

TEST_F(Probe, ArrayToStringReadsColumnByColumn) {
  Array m = mexhost::char_rows({"ab", "cd"});
  CallResult r = run("tostring", 1, {m.get()});
  ASSERT_FALSE(r.failed) << r.error;
  // The rows are "ab" and "cd", stored as a, c, b, d; the conversion keeps that order and puts no
  // break between rows.
  EXPECT_EQ(mexhost::text(r.outputs[0].get()), "acbd");
  EXPECT_EQ(r.calloc_calls, 1);  // its text came from the host allocator
  // The command gives the text back with mxFree, so nothing is left to reclaim.
  EXPECT_EQ(r.reclaimed_blocks, 0);
}

TEST_F(Probe, ArrayToStringOfANumberIsNull) {
  Array x = mexhost::scalar(1);
  CallResult r = run("tostring", 1, {x.get()});
  ASSERT_FALSE(r.failed) << r.error;
  // The command answers with an empty double matrix when the conversion gives null, which lets the
  // test see the null from outside.
  EXPECT_TRUE(mxIsDouble(r.outputs[0].get()));
  EXPECT_TRUE(mxIsEmpty(r.outputs[0].get()));
}

// ---- mxGetScalar of every kind ------------------------------------------------------------

struct ScalarCase {
  const char* name;
  mxClassID cls;
  size_t m, n;
  // As many low bytes of this as one element has are copied into the array, so no class used here
  // may have elements wider than 8 bytes.
  uint64_t bits;  // raw first element, little end first
  double expected;
};

void PrintTo(const ScalarCase& c, std::ostream* os) { *os << c.name; }

class Scalar : public Probe, public ::testing::WithParamInterface<ScalarCase> {};

TEST_P(Scalar, FirstElementAsDouble) {
  const ScalarCase& c = GetParam();
  Array a = mexhost::numeric(c.cls, c.m, c.n);
  // An empty array has no first element to write, and an array without a data pointer is left as
  // it was made.
  if (c.m * c.n > 0 && mxGetData(a.get()) != nullptr) {
    std::memcpy(mxGetData(a.get()), &c.bits, mxGetElementSize(a.get()));
  }
  CallResult r = run("scalar", 1, {a.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(mexhost::values(r.outputs[0].get()), std::vector<double>{c.expected});
}

// The bit patterns are worked out by hand: 0xfb is 251, as a signed byte 251 - 256 = -5; all ones
// in a 64-bit integer is -1; 0x3fc00000 is 1.5 as a float. Empty arrays and the cell, which have
// no number to give, read as 0.
INSTANTIATE_TEST_SUITE_P(
    Mexhost, Scalar,
    ::testing::Values(ScalarCase{"empty_double", mxDOUBLE_CLASS, 0, 0, 0, 0.0},
                      ScalarCase{"empty_row", mxDOUBLE_CLASS, 1, 0, 0, 0.0},
                      ScalarCase{"double", mxDOUBLE_CLASS, 2, 2, 0x4010000000000000ull, 4.0},
                      ScalarCase{"single", mxSINGLE_CLASS, 1, 1, 0x3fc00000u, 1.5},
                      ScalarCase{"int8", mxINT8_CLASS, 1, 1, 0xfb, -5.0},
                      ScalarCase{"uint16", mxUINT16_CLASS, 1, 1, 0xffff, 65535.0},
                      ScalarCase{"int64", mxINT64_CLASS, 1, 1, ~0ull, -1.0},
                      ScalarCase{"logical", mxLOGICAL_CLASS, 1, 1, 1, 1.0},
                      ScalarCase{"char", mxCHAR_CLASS, 1, 1, 'A', 65.0},
                      ScalarCase{"cell", mxCELL_CLASS, 1, 1, 0, 0.0}),
    [](const ::testing::TestParamInfo<ScalarCase>& info) { return info.param.name; });

// ---- ownership and misuse --------------------------------------------------------------------

TEST_F(Probe, ReturnedArgumentIsACopy) {
  Array x = mexhost::row({1, 2, 3});
  CallResult r = run("echo", 1, {x.get()});
  ASSERT_FALSE(r.failed) << r.error;
  ASSERT_NE(r.outputs[0], nullptr);
  // The command returns the very pointer it was given. The host must hand out a copy, or both
  // owners would release the same array.
  EXPECT_NE(r.outputs[0].get(), x.get());
  EXPECT_EQ(mexhost::values(r.outputs[0].get()), (std::vector<double>{1, 2, 3}));
  // Releasing the result first and then reading the argument shows that the two share no data.
  r.outputs.clear();
  EXPECT_EQ(mexhost::values(x.get()), (std::vector<double>{1, 2, 3}));
}

TEST_F(Probe, ArgumentsCannotBeChangedOrDestroyed) {
  std::vector<Array> v;
  v.push_back(mexhost::scalar(1));
  Array s = mexhost::structure({"f"}, std::move(v));
  CallResult r = run("tamper", 1, {s.get()});
  EXPECT_FALSE(r.failed);
  // One fault for the attempt to store a field, one for the attempt to destroy the argument. Both
  // are refused without ending the call.
  EXPECT_EQ(r.host_faults.size(), 2u);
  EXPECT_EQ(r.reclaimed_arrays, 1);  // the value it meant to store
  EXPECT_EQ(mexhost::values(mexhost::field(s.get(), "f")), std::vector<double>{1});
}

TEST_F(Probe, HostUseFromAnotherThreadIsRecordedAndRefused) {
  CallResult r = run("thread");
  EXPECT_FALSE(r.failed);
  // The text is dropped, not added late. The command joins the thread before it returns, so the
  // fault is recorded within this call.
  EXPECT_EQ(r.console, "");
  ASSERT_EQ(r.host_faults.size(), 1u);
  EXPECT_NE(r.host_faults[0].find("thread"), std::string::npos);
}

TEST_F(Probe, RefusesAnUnknownOperation) {
  CallResult r = run("nope");
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error, "### unknown operation nope");
}

// ---- the loader --------------------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  const char* path;
  // Compared as a part of the message, since the rest may hold text of the system's loader that
  // differs between machines.
  const char* reason;  // expected inside why
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Not derived from Probe: these tests check the loading itself and need no plug-in loaded
// beforehand.
class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, LoadGivesNullAndAReason) {
  std::string why;
  std::unique_ptr<Plugin> p = Plugin::load(GetParam().path, &why);
  EXPECT_EQ(p, nullptr);
  EXPECT_NE(why.find(GetParam().reason), std::string::npos) << why;
}

// Three ways to be refused: a file that cannot be loaded at all, a shared object without
// mexVersion, and one where mexFunction is what is missing.
INSTANTIATE_TEST_SUITE_P(
    Mexhost, Refusal,
    ::testing::Values(RefusalCase{"missing_file", "/nonexistent/x.mexglx", "cannot load"},
                      RefusalCase{"no_mexVersion", NO_VERSION_PLUGIN, "mexVersion"},
                      RefusalCase{"no_mexFunction", MEXHOST_LIBRARY, "mexFunction"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(PluginPath, NamesTheCommandFileInThePluginFolder) {
  EXPECT_EQ(mexhost::plugin_path("dunvel_taperkit"),
            mexhost::plugin_dir() + "/dunvel_taperkit.mexglx");
  // 8 is the length of "/plugins". A shorter folder name would make the unsigned difference wrap,
  // and substr would throw instead of comparing.
  EXPECT_EQ(mexhost::plugin_dir().substr(mexhost::plugin_dir().size() - 8), "/plugins");
}

// ---- helpers -----------------------------------------------------------------------------------

TEST(Helpers, BuildArraysColumnByColumn) {
  Array a = mexhost::dbl(2, 2, {1, 2, 3, 4});
  EXPECT_EQ(mxGetM(a.get()), 2u);
  EXPECT_EQ(mxGetPr(a.get())[1], 2.0);  // row 1, column 0
  // Without values the matrix is filled with zeros. The temporary array lives to the end of the
  // whole statement, so the pointer from get() is valid while values() reads it.
  EXPECT_EQ(mexhost::values(mexhost::dbl(1, 3).get()), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(mexhost::dims(mexhost::col({1, 2}).get()), (std::vector<size_t>{2, 1}));
  // An empty text is a row without columns, 1 x 0, not 0 x 0.
  EXPECT_EQ(mexhost::dims(mexhost::str("").get()), (std::vector<size_t>{1, 0}));
}

TEST(Helpers, RefuseWrongShapesAndKinds) {
  // A 2 x 2 matrix needs exactly four values, and a structure needs a value, even a null one, for
  // each of its names.
  EXPECT_THROW(mexhost::dbl(2, 2, {1, 2, 3}), std::invalid_argument);
  EXPECT_THROW(mexhost::structure({"a", "b"}, {}), std::invalid_argument);
  EXPECT_THROW(mexhost::values(nullptr), std::invalid_argument);
  EXPECT_THROW(mexhost::text(mexhost::scalar(1).get()), std::invalid_argument);
}

TEST(Helpers, StructureLeavesNullFieldsUnset) {
  std::vector<Array> v;
  v.push_back(nullptr);
  v.push_back(mexhost::scalar(2));
  Array s = mexhost::structure({"a", "b"}, std::move(v));
  EXPECT_EQ(mxGetNumberOfFields(s.get()), 2);
  EXPECT_EQ(mxGetFieldByNumber(s.get(), 0, 0), nullptr);
  EXPECT_EQ(mexhost::values(mexhost::field(s.get(), "b")), std::vector<double>{2});
  // An unknown name gives null, just as an unset field does, rather than an exception.
  EXPECT_EQ(mexhost::field(s.get(), "absent"), nullptr);
}

}  // namespace
