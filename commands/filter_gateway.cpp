// filter_gateway.cpp: the gateway shared by dunvel_iirfilter and
// dunvel_filtfilt. It checks the host's filter structure (read by field
// position), the data and the count, fills a filter record, runs the
// command's engine routine and returns a new 8-field structure with the
// updated record, and the filtered block.
//
// mexErrMsgTxt may leave this code by a long jump, so nothing here holds an
// object with a destructor, and host memory is released before each error.

#include "filter_gateway.h"

#include <cstring>

#include "gateway_args.h"
#include "progress.h"

namespace {

constexpr int kFilterFields = 8;
constexpr int kNameChars = IIRFILTER_NAME_SIZE - 1;

// Field positions, counted from 0 as the host counts them.
enum FilterField { kName, kFs, kNtaps, kA, kB, kGain, kHistin, kHistout };

const char *kFieldLabels[kFilterFields] = {"name", "fs",   "ntaps",  "a",
                                           "b",    "gain", "histin", "histout"};

void print_structure_example() {
  mexPrintf("### there is something wrong with the input filter.\n");
  mexPrintf("*** filter structure example ***\n");
  mexPrintf("     name: 'test' \n");
  mexPrintf("       fs: 16384 \n");
  mexPrintf("    ntaps: 3 \n");
  mexPrintf("        a: [1xntaps array] \n");
  mexPrintf("        b: [1xntaps array] \n");
  mexPrintf("     gain: 1 \n");
  mexPrintf("   histin: [1xntaps-1 array]; \n");
  mexPrintf("  histout: [1xntaps-1 array]; \n");
}

// Field `position` of the first element, which must be a real double array;
// the caller then checks its element count against what it reads.
const mxArray *double_field(const mxArray *filter, FilterField position) {
  const mxArray *value = mxGetFieldByNumber(filter, 0, position);
  if (!is_real_double(value)) {
    gateway_fail("### filter field %d (%s) must be a real double array.", position + 1,
                 kFieldLabels[position]);
  }
  return value;
}

// The first element of a field that must hold at least one.
double first_element(const mxArray *filter, FilterField position) {
  const mxArray *value = double_field(filter, position);
  if (mxGetNumberOfElements(value) < 1) {
    gateway_fail("### filter field %d (%s) is empty.", position + 1, kFieldLabels[position]);
  }
  return mxGetPr(value)[0];
}

// The name as text (mxArrayToString), copied whole into the record.
void read_name(const mxArray *filter, iirfilter_t *record) {
  const mxArray *value = mxGetFieldByNumber(filter, 0, kName);
  if (!mxIsChar(value)) mexErrMsgTxt("### filter field 1 (name) must be a character array.");
  if (const char *fault = text_row_fault(value)) gateway_fail("### filter field 1 (name) %s.", fault);
  char *name = mxArrayToString(value);
  if (name == nullptr) mexErrMsgTxt("### unable to allocate string memory.");
  const size_t length = std::strlen(name);
  if (length > static_cast<size_t>(kNameChars)) {
    mxFree(name);
    mexErrMsgTxt("### filter field 1 (name) must not exceed 51 characters.");
  }
  std::memcpy(record->name, name, length + 1);
  mxFree(name);
}

// A 1 x count double row holding values[0 ... count-1].
mxArray *double_row(const double *values, int count) {
  mxArray *row = mxCreateDoubleMatrix(1, count, mxREAL);
  if (count > 0) std::memcpy(mxGetData(row), values, sizeof(double) * count);
  return row;
}

// Result 1: a new 1 x 1 structure with the eight fields of the record.
mxArray *filter_structure(const iirfilter_t &record, int na) {
  const mwSize dims[2] = {1, 1};
  mxArray *out = mxCreateStructArray(2, dims, kFilterFields, kFieldLabels);
  mxSetFieldByNumber(out, 0, kName, mxCreateString(record.name));
  mxSetFieldByNumber(out, 0, kFs, mxCreateDoubleScalar(record.fs));
  mxSetFieldByNumber(out, 0, kNtaps, mxCreateDoubleScalar(record.ntaps));
  mxSetFieldByNumber(out, 0, kA, double_row(record.a, na));
  mxSetFieldByNumber(out, 0, kB, double_row(record.b, record.ntaps));
  mxSetFieldByNumber(out, 0, kGain, mxCreateDoubleScalar(record.gain));
  mxSetFieldByNumber(out, 0, kHistin, double_row(record.histin + record.ntaps - na, na - 1));
  mxSetFieldByNumber(out, 0, kHistout, double_row(record.histout, record.ntaps - 1));
  return out;
}

}  // namespace

void filter_gateway(const filter_command &command, int nlhs, mxArray *plhs[],
                    int nrhs, const mxArray *prhs[]) {
  if (nrhs != 3) mexErrMsgTxt("### Incorrect number of input arguments");
  if (nlhs != 2) mexErrMsgTxt("### Incorrect number of output arguments");

  // The structure: eight fields at least, every field of every element
  // present; fields are taken by position, from element 1 only.
  const mxArray *filter = prhs[0];
  const int nfields = mxIsStruct(filter) ? mxGetNumberOfFields(filter) : 0;
  if (nfields <= 7) {
    print_structure_example();
    mexErrMsgTxt("### correct the input filter");
  }
  const size_t nelements = mxGetNumberOfElements(filter);
  for (int f = 1; f <= nfields; ++f) {
    for (size_t e = 1; e <= nelements; ++e) {
      if (mxGetFieldByNumber(filter, e - 1, f - 1) == nullptr) {
        mexPrintf("%s%d\t%s%d\n", "FIELD:", f, "STRUCT INDEX :", static_cast<int>(e));
        mexErrMsgTxt("Above field is empty!");
      }
    }
  }
  if (nelements < 1) mexErrMsgTxt("### the input filter structure has no elements.");

  iirfilter_t record;
  std::memset(&record, 0, sizeof record);

  read_name(filter, &record);
  if (!truncate_to_int32(first_element(filter, kFs), &record.fs)) {
    mexErrMsgTxt("### filter field 2 (fs) must be a finite number within the 32-bit integer range.");
  }
  const char *ntaps_range = "### filter field 3 (ntaps) must be a number from 1 to 40.";
  int32_t ntaps = 0;
  if (!truncate_to_int32(first_element(filter, kNtaps), &ntaps)) mexErrMsgTxt(ntaps_range);

  // More numerator coefficients than taps keeps its own message, whatever
  // the tap count; the record's capacity is checked after it.
  const mxArray *a_field = double_field(filter, kA);
  const size_t na_elements = mxGetNumberOfElements(a_field);
  if (na_elements < 1) mexErrMsgTxt("### filter field 4 (a) must hold at least one coefficient.");
  if (ntaps < 0 || na_elements > static_cast<size_t>(ntaps)) {
    mexErrMsgTxt(
        "the number of denominator coefficients must be greater than                 or "
        "equal to the number of numerator coefficients.");
  }
  if (ntaps < 1 || ntaps > IIRFILTER_MAX_TAPS) mexErrMsgTxt(ntaps_range);
  record.ntaps = ntaps;
  const int na = static_cast<int>(na_elements);

  const mxArray *b_field = double_field(filter, kB);
  if (mxGetNumberOfElements(b_field) < static_cast<size_t>(ntaps)) {
    gateway_fail("### filter field 5 (b) must hold at least ntaps (%d) coefficients.", ntaps);
  }
  const double *a_values = mxGetPr(a_field);
  const double *b_values = mxGetPr(b_field);
  for (int i = 0; i < ntaps; ++i) {
    if (i < na) {
      record.a[i] = a_values[i];
    } else {
      progress_printf("***                     \t");
    }
    record.b[i] = b_values[i];
  }

  record.gain = first_element(filter, kGain);

  const mxArray *histin_field = double_field(filter, kHistin);
  if (mxGetNumberOfElements(histin_field) < static_cast<size_t>(na - 1)) {
    gateway_fail("### filter field 7 (histin) must hold at least na-1 (%d) values.", na - 1);
  }
  const mxArray *histout_field = double_field(filter, kHistout);
  if (mxGetNumberOfElements(histout_field) < static_cast<size_t>(ntaps - 1)) {
    gateway_fail("### filter field 8 (histout) must hold at least ntaps-1 (%d) values.",
                 ntaps - 1);
  }
  // Of the input history only the na-1 most recent inputs reach an output
  // (a[k] is 0 for k >= na), so those travel: histin holds them oldest first
  // and fills the record's newest places, ntaps-na ... ntaps-2.
  const double *histin_values = mxGetPr(histin_field);
  const double *histout_values = mxGetPr(histout_field);
  for (int i = 0; i < na - 1; ++i) record.histin[ntaps - na + i] = histin_values[i];
  for (int i = 0; i < ntaps - 1; ++i) record.histout[i] = histout_values[i];

  // The block: the first ndata elements of datain.
  const mxArray *datain = prhs[1];
  if (!is_real_double(datain)) mexErrMsgTxt("### datain must be a real double array.");
  const mxArray *count = prhs[2];
  if (!mxIsNumeric(count) || mxIsComplex(count) || mxIsSparse(count) ||
      mxGetNumberOfElements(count) < 1) {
    mexErrMsgTxt("### ndata must be a real number.");
  }
  const double ndata_value = mxGetScalar(count);
  if (!std::isfinite(ndata_value)) mexErrMsgTxt("### ndata must be a finite number.");
  if (std::trunc(ndata_value) < 0.0) mexErrMsgTxt("### ndata must not be negative.");
  if (std::trunc(ndata_value) > static_cast<double>(mxGetNumberOfElements(datain))) {
    mexErrMsgTxt("### ndata exceeds the number of elements of datain.");
  }
  int32_t ndata = 0;
  if (!truncate_to_int32(ndata_value, &ndata)) {
    mexErrMsgTxt("### ndata must not exceed 2147483647.");
  }

  if (command.print_input_size) progress_printf("*** input data size: %d\n", ndata);

  // One place at least: a request for zero bytes may legitimately give null.
  double *buffer = static_cast<double *>(mxCalloc(ndata > 0 ? ndata : 1, sizeof(double)));
  if (buffer == nullptr) mexErrMsgTxt("### unable to allocate the output buffer.");

  if (command.engine(&record, mxGetPr(datain), buffer, ndata) != 0) {
    mxFree(buffer);
    mexErrMsgTxt("### filtering failed: the engine could not allocate its scratch vectors.");
  }

  plhs[0] = filter_structure(record, na);
  plhs[1] = mxCreateDoubleMatrix(ndata, 1, mxREAL);
  if (ndata > 0) std::memcpy(mxGetData(plhs[1]), buffer, sizeof(double) * ndata);
  mxFree(buffer);
}
