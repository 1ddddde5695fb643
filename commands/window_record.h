// window_record.h: reading the window structure that dunvel_taperkit makes,
// for the LPSD commands: its field count, its name (field 0) and its
// side-lobe level (field 2), reduced to the window request the engine takes.
// Plain inline functions, safe next to mexErrMsgTxt like gateway_args.h.
#ifndef DUNVEL_WINDOW_RECORD_H
#define DUNVEL_WINDOW_RECORD_H

#include <cstdint>
#include <cstring>

#include "gateway_args.h"
#include "mex.h"
#include "taperkit.h"

const int kWindowNameSize = 100;
const int kWindowFields = 11;
const int kWindowNameField = 0;
const int kWindowPsllField = 2;

// A structure of at least 11 fields and one element, or the command ends.
inline void check_window_record(const mxArray *record) {
  const int nfields = mxIsStruct(record) ? mxGetNumberOfFields(record) : 0;
  if (nfields < kWindowFields) {
    mexPrintf("### there is something wrong with the input window structure.\n");
    mexPrintf("### It should have 11 fields; it has %d fields\n", nfields);
    mexErrMsgTxt("### correct the input window structure.");
  }
  if (mxGetNumberOfElements(record) < 1) gateway_fail("### the window structure is empty.");
}

// Field 0 of the window structure as text, copied into name (kWindowNameSize).
inline void read_window_name(const mxArray *record, char *name) {
  const mxArray *field = mxGetFieldByNumber(record, 0, kWindowNameField);
  if (field == nullptr || !mxIsChar(field) || mxIsEmpty(field))
    gateway_fail("### the window structure's first field (name) must be a non-empty text.");
  if (const char *fault = text_row_fault(field))
    gateway_fail("### the window structure's first field (name) %s.", fault);
  if (mxGetNumberOfElements(field) >= static_cast<size_t>(kWindowNameSize))
    gateway_fail("### the window name must be shorter than %d characters.", kWindowNameSize);
  char *text = mxArrayToString(field);
  if (text == nullptr) gateway_fail("### the window name could not be read.");
  std::strncpy(name, text, kWindowNameSize - 1);
  name[kWindowNameSize - 1] = '\0';
  mxFree(text);
}

// Field 2 of the window structure: its first number, truncated toward zero.
inline double read_window_psll(const mxArray *record) {
  const mxArray *field = mxGetFieldByNumber(record, 0, kWindowPsllField);
  int32_t truncated = 0;
  require_double_class(field, "the window structure's third field (psll)");
  if (!is_finite_real_scalar(field))
    gateway_fail("### the window structure's third field (psll) must be a finite real number.");
  if (!truncate_to_int32(mxGetPr(field)[0], &truncated))
    gateway_fail("### the window structure's third field (psll) = %g is outside the 32-bit integer range.",
                 mxGetPr(field)[0]);
  return static_cast<double>(truncated);
}

// The window request for a name: -2 for "Kaiser", -1 for "Flattop", else the
// catalogue number; an unknown name ends the command.
inline int32_t window_type(const char *name) {
  if (std::strcmp(name, "Kaiser") == 0) return TAPERKIT_KAISER_REQUEST;
  if (std::strcmp(name, "Flattop") == 0) return TAPERKIT_FLATTOP_REQUEST;
  const int32_t type = lookupWinNum(name);
  if (type == -1)
    gateway_fail("### unknown window name '%s': use a name of the dunvel_taperkit list, 'Kaiser' or 'Flattop'.",
                 name);
  return type;
}

// The whole record read in turn: name (kWindowNameSize characters) and
// level (*psll), and the window request for them.
inline int32_t read_window_request(const mxArray *record, char *name, double *psll) {
  check_window_record(record);
  read_window_name(record, name);
  *psll = read_window_psll(record);
  return window_type(name);
}

#endif  // DUNVEL_WINDOW_RECORD_H
