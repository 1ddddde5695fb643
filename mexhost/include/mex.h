/* The plug-in ("MEX") array interface of the embedded host: the types and
 * operations a command gateway calls. Gateways use the plain names only; the
 * size-taking operations map to the host's "_700" symbols, so a plug-in built
 * against this header references exactly those. Usable from C and C++. */
#ifndef DUNVEL_MEX_H
#define DUNVEL_MEX_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- records ------------------------------------------------------------ */

typedef struct mxArray_tag mxArray; /* opaque host array */

typedef size_t mwSize;          /* dimension or element count */
typedef size_t mwIndex;         /* element index, from 0 */
typedef ptrdiff_t mwSignedIndex;

typedef unsigned short mxChar;  /* one UTF-16 code unit */
typedef unsigned char mxLogical;

typedef enum {
  mxUNKNOWN_CLASS = 0,
  mxCELL_CLASS,
  mxSTRUCT_CLASS,
  mxLOGICAL_CLASS,
  mxCHAR_CLASS,
  mxVOID_CLASS,
  mxDOUBLE_CLASS,
  mxSINGLE_CLASS,
  mxINT8_CLASS,
  mxUINT8_CLASS,
  mxINT16_CLASS,
  mxUINT16_CLASS,
  mxINT32_CLASS,
  mxUINT32_CLASS,
  mxINT64_CLASS,
  mxUINT64_CLASS,
  mxFUNCTION_CLASS
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

/* ---- host symbol names of the size-taking operations -------------------- */

#define mxCreateDoubleMatrix mxCreateDoubleMatrix_700
#define mxCreateNumericMatrix mxCreateNumericMatrix_700
#define mxCreateNumericArray mxCreateNumericArray_700
#define mxCreateLogicalMatrix mxCreateLogicalMatrix_700
#define mxCreateCellMatrix mxCreateCellMatrix_700
#define mxCreateCellArray mxCreateCellArray_700
#define mxCreateCharMatrixFromStrings mxCreateCharMatrixFromStrings_700
#define mxCreateStructArray mxCreateStructArray_700
#define mxCreateStructMatrix mxCreateStructMatrix_700
#define mxGetString mxGetString_700
#define mxGetFieldByNumber mxGetFieldByNumber_700
#define mxSetFieldByNumber mxSetFieldByNumber_700
#define mxGetField mxGetField_700
#define mxSetField mxSetField_700
#define mxGetCell mxGetCell_700
#define mxSetCell mxSetCell_700
#define mxGetDimensions mxGetDimensions_700
#define mxGetNumberOfDimensions mxGetNumberOfDimensions_700

/* ---- entry points a plug-in exports ------------------------------------- */

/* nlhs : results requested; plhs : max(nlhs,1) result slots to fill;
 * nrhs : argument count; prhs : the arguments, owned by the host, read only */
void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
/* the interface version text of the plug-in */
const char *mexVersion(void);

/* ---- console, warnings and errors --------------------------------------- */

/* printf-style text on the host console; returns the characters written */
int mexPrintf(const char *format, ...);
/* shows text as an error and ends the command at once; never returns */
#if defined(__cplusplus) && __cplusplus >= 201103L
[[noreturn]]
#elif defined(__GNUC__)
__attribute__((noreturn))
#endif
void mexErrMsgTxt(const char *text);
/* id : "component:mnemonic" identifier; format : printf-style; never returns */
#if defined(__cplusplus) && __cplusplus >= 201103L
[[noreturn]]
#elif defined(__GNUC__)
__attribute__((noreturn))
#endif
void mexErrMsgIdAndTxt(const char *id, const char *format, ...);
/* shows a warning and returns */
void mexWarnMsgTxt(const char *text);
/* id : identifier; format : printf-style; shows a warning and returns */
void mexWarnMsgIdAndTxt(const char *id, const char *format, ...);

/* ---- host memory: released by the host when the call ends ---------------- */

/* n elements of size bytes each, zero-filled; null when it cannot be had */
void *mxCalloc(size_t n, size_t size);
/* size bytes, not initialised; null when it cannot be had */
void *mxMalloc(size_t size);
/* releases a block of mxCalloc/mxMalloc; null is ignored */
void mxFree(void *ptr);

/* ---- shape and class queries --------------------------------------------- */

size_t mxGetM(const mxArray *a);                 /* rows */
size_t mxGetN(const mxArray *a);                 /* columns (product of dims 2..) */
size_t mxGetNumberOfElements(const mxArray *a);
mwSize mxGetNumberOfDimensions(const mxArray *a); /* at least 2 */
const mwSize *mxGetDimensions(const mxArray *a);  /* that many sizes */
size_t mxGetElementSize(const mxArray *a);        /* bytes per element */
mxClassID mxGetClassID(const mxArray *a);
const char *mxGetClassName(const mxArray *a);

int mxIsDouble(const mxArray *a);
int mxIsSingle(const mxArray *a);
int mxIsChar(const mxArray *a);
int mxIsStruct(const mxArray *a);
int mxIsCell(const mxArray *a);
int mxIsLogical(const mxArray *a);
int mxIsNumeric(const mxArray *a);  /* double, single or integer */
int mxIsComplex(const mxArray *a);
int mxIsSparse(const mxArray *a);   /* the host has no sparse arrays: 0 */
int mxIsEmpty(const mxArray *a);
int mxIsScalar(const mxArray *a);

/* ---- numbers -------------------------------------------------------------- */

int mxIsFinite(double x);
int mxIsNaN(double x);
int mxIsInf(double x);
double mxGetInf(void);
double mxGetNaN(void);
double mxGetEps(void);

/* ---- element data ----------------------------------------------------------- */

double mxGetScalar(const mxArray *a);  /* first element as a double; 0 if empty */
double *mxGetPr(const mxArray *a);     /* real doubles, column by column; null unless double */
double *mxGetPi(const mxArray *a);     /* imaginary doubles; null unless complex double */
void *mxGetData(const mxArray *a);     /* raw real data of any numeric, logical or char array */
void *mxGetImagData(const mxArray *a); /* raw imaginary data; null unless complex */
mxLogical *mxGetLogicals(const mxArray *a); /* null unless logical */
mxChar *mxGetChars(const mxArray *a);       /* null unless char */

/* ---- text ------------------------------------------------------------------- */

/* copies char array a (column by column, as UTF-8) into buf of buflen bytes,
 * always terminated when buflen > 0; non-zero when a is no char array or the
 * text had to be cut */
int mxGetString(const mxArray *a, char *buf, mwSize buflen);
/* the char array as a new terminated UTF-8 text from mxMalloc; null unless char */
char *mxArrayToString(const mxArray *a);
/* a 1-by-len char row of the UTF-8 text s */
mxArray *mxCreateString(const char *s);
/* m rows, one per text, blank-padded to the longest */
mxArray *mxCreateCharMatrixFromStrings(mwSize m, const char **str);

/* ---- numeric and logical arrays ----------------------------------------------- */

mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag); /* zero-filled */
mxArray *mxCreateDoubleScalar(double value);
mxArray *mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID cls, mxComplexity flag);
mxArray *mxCreateNumericArray(mwSize ndim, const mwSize *dims, mxClassID cls,
                              mxComplexity flag);
mxArray *mxCreateLogicalMatrix(mwSize m, mwSize n);
mxArray *mxCreateLogicalScalar(mxLogical value);

/* ---- structures --------------------------------------------------------------- */

/* dims : ndim sizes; names : nfields field names, in field order */
mxArray *mxCreateStructArray(mwSize ndim, const mwSize *dims, int nfields,
                             const char **names);
mxArray *mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char **names);
int mxGetNumberOfFields(const mxArray *a);
/* name of field k (from 0); null when there is none */
const char *mxGetFieldNameByNumber(const mxArray *a, int k);
/* number of the field called name; -1 when there is none */
int mxGetFieldNumber(const mxArray *a, const char *name);
/* value of element i, field k (both from 0); null when unset */
mxArray *mxGetFieldByNumber(const mxArray *a, mwIndex i, int k);
mxArray *mxGetField(const mxArray *a, mwIndex i, const char *name);
/* stores value; the structure owns it from then on, a previous value is destroyed */
void mxSetFieldByNumber(mxArray *a, mwIndex i, int k, mxArray *value);
void mxSetField(mxArray *a, mwIndex i, const char *name, mxArray *value);

/* ---- cells ---------------------------------------------------------------------- */

mxArray *mxCreateCellMatrix(mwSize m, mwSize n);
mxArray *mxCreateCellArray(mwSize ndim, const mwSize *dims);
mxArray *mxGetCell(const mxArray *a, mwIndex i);      /* null when unset */
void mxSetCell(mxArray *a, mwIndex i, mxArray *value); /* takes ownership */

/* ---- lifetime -------------------------------------------------------------------- */

void mxDestroyArray(mxArray *a);           /* with everything it holds; null ignored */
mxArray *mxDuplicateArray(const mxArray *a); /* deep copy */

/* ---- this host only --------------------------------------------------------------- */

/* non-zero when the user has asked to interrupt the running command; may be
 * called from the calling thread only. Lets a long command stop early, as
 * Octave lets its plug-ins see a pending Ctrl-C. */
int mexhostInterruptPending(void);

#ifdef __cplusplus
}
#endif

#endif /* DUNVEL_MEX_H */
