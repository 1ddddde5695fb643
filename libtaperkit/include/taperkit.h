/*
 * taperkit.h: the spectral window library. A catalogue of 31 windows with
 * their figures of merit, selection by number or by side-lobe level (flat-top
 * or Kaiser), sampling with the sums that spectral estimation needs, the
 * Bessel function I0, the Kaiser figure-of-merit fits and text dumps.
 *
 * Plain C interface: usable from C, C++ and any host that links C symbols.
 * Routines report failure through a negative result and one message on the
 * standard error stream; none of them ends the process.
 */
#ifndef TAPERKIT_H
#define TAPERKIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records ------------------------------------------------------------ */

/* A window shape: value at the normalised position z = j/nfft in [0, 1). */
typedef double (*taperkit_shape_fn)(double z);

/* One catalogue entry. */
typedef struct window_t {
  char name[20];     /* the window's name, terminated and zero-padded */
  double psll;       /* peak side-lobe level, dB, positive */
  double rov;        /* recommended overlap, percent */
  double nenbw;      /* normalised equivalent noise bandwidth, bins */
  double w3db;       /* 3 dB bandwidth, bins */
  double flatness;   /* amplitude flatness, dB */
  int32_t isft;      /* non-zero: candidate of flat-top selection by level */
  taperkit_shape_fn winfun; /* the window's shape */
} window_t;
typedef window_t window;

/* Another name of a catalogue entry (SciPy, MATLAB or Octave usage). */
typedef struct window_alias_t {
  char name[20];     /* the other name, lower case, terminated */
  int32_t winnum;    /* the catalogue entry it stands for, 0 ... 30 */
} window_alias_t;

/* One generated window: filled by set_window, then by makewin. */
typedef struct taperkit {
  char name[20];     /* catalogue name or "Kaiser", terminated */
  double win_alpha;  /* Kaiser parameter alpha (shape uses pi*alpha); 0 otherwise */
  double psll;       /* peak side-lobe level, dB */
  double rov;        /* recommended overlap, percent */
  double nenbw;      /* noise bandwidth, bins: fitted/catalogue, then from samples */
  double w3db;       /* 3 dB bandwidth, bins */
  double flatness;   /* amplitude flatness, dB */
  double ws;         /* sum of the samples */
  double ws2;        /* sum of the squared samples */
  int32_t nfft;      /* window length in samples, set by the caller */
  double *win;       /* nfft samples; null until makewin allocates (calloc) */
} taperkit;

/* ---- Constants ------------------------------------------------------------ */

#define TAPERKIT_NWINS 31          /* number of catalogue entries */
#define TAPERKIT_NALIASES 20       /* number of other names in winaliases */
#define TAPERKIT_FLATTOP_REQUEST (-1) /* set_window type: flat-top for a level */
#define TAPERKIT_KAISER_REQUEST (-2)  /* set_window type: Kaiser for a level */
#define TAPERKIT_KAISER_WINDOW (-1)   /* set_window result: a Kaiser window */
#define TAPERKIT_NOT_SELECTED (-2)    /* makewin win_no: no window selected */
#define TAPERKIT_FAILURE (-10)        /* set_window result on failure */
/* makewin's line on the standard error stream (without its line end) when
 * the samples cannot be allocated; commands end with the same text */
#define TAPERKIT_NO_SAMPLE_MEMORY "### makewin: error allocating window vector."

/* The catalogue, indexed by window number 0 ... 30. Read only. */
extern const window_t winlist[TAPERKIT_NWINS];
/* Other names of catalogue entries ("hann", "boxcar", ...). Read only. */
extern const window_alias_t winaliases[TAPERKIT_NALIASES];

/* ---- Catalogue ------------------------------------------------------------ */

/* winnum : 0 ... 30. Returns the entry's name (not a copy); null outside 0 ... 30. */
const char *winName(int32_t winnum);
/* Returns the number of catalogue entries, 31. */
int32_t getNwins(void);
/* name : terminated text. Returns the window number with exactly that name
 * (case-sensitive), or -1. */
int32_t getWinNum(const char *name);
/* name : terminated text. Returns the window number whose catalogue name or
 * other name (winaliases) equals name without regard to ASCII case, or -1.
 * "Kaiser" and "Flattop" name requests, not entries: -1 for both. */
int32_t lookupWinNum(const char *name);

/* ---- Selection ------------------------------------------------------------ */

/* Chooses a window and fills its description.
 * win_alpha : out, Kaiser alpha (0 for catalogue windows)
 * type      : 0 ... 30 catalogue number, -1 flat-top for req_psll, -2 Kaiser for req_psll
 * req_psll  : requested peak side-lobe level, dB (types -1 and -2 only)
 * name      : out, at least 20 characters, terminated
 * psll, rov, nenbw, w3db, flatness : out, figures of merit
 * Every output pointer must be non-null.
 * Returns 0 ... 30 (catalogue window), -1 (Kaiser window) or -10 (failure:
 * a message on standard error, no output touched). */
int32_t set_window(double *win_alpha, int32_t type, double req_psll, char *name,
                   double *psll, double *rov, double *nenbw, double *w3db,
                   double *flatness);

/* ---- Sampling ------------------------------------------------------------- */

/* Samples a selected window. ws and ws2 are summed by blocks of 2048
 * samples from sample 0: within a block sample j goes to lane j mod 4, each
 * lane in rising order, the lanes are added as (0 + 1) + (2 + 3), and the
 * block values are added in rising order (in half mode, the samples
 * 0 ... nfft/2 and then the mirror half 1 ... nfft/2-1 in one running sum).
 * w      : in nfft (>= 1), win_alpha, win (null or >= nfft doubles);
 *          out win, nenbw, ws, ws2
 * half   : non-zero: compute the first nfft/2+1 samples only (even nfft)
 * win_no : set_window's result: 0 ... 30, or -1 for Kaiser; -2 not selected
 * Returns 0, or -1 with a message on standard error. */
int32_t makewin(taperkit *w, int32_t half, int32_t win_no);

/* Samples part of a selected window without the rest: the values makewin
 * gives for samples first ... first+count-1 of a window of w->nfft samples,
 * so that a long window can be used piece by piece. Summing the pieces of the
 * whole window as makewin sums (by blocks and lanes, each sample by its
 * place) gives makewin's ws and ws2.
 * w      : in nfft (>= 1) and win_alpha; not changed
 * win_no : set_window's result: 0 ... 30, or -1 for Kaiser
 * first, count : 0 <= first, 0 <= count, first + count <= nfft
 * out    : count doubles, written
 * Returns 0, or -1 with a message on standard error. */
int32_t makewin_range(const taperkit *w, int32_t win_no, int32_t first, int32_t count,
                      double *out);

/* ---- Dumps ---------------------------------------------------------------- */

/* w : a sampled window. Writes its figures and samples to standard output. */
void dump_window(taperkit w);
/* w   : a sampled window
 * dir : directory; the file is dir + "/" + name + ".txt", created or emptied;
 *       null for the current directory (the file is name + ".txt") 
 * Returns 0, or -1 when the file cannot be opened (message on standard error). */
int32_t fdump_window(taperkit w, const char *dir);

/* ---- Shapes: value at z in [0, 1) ------------------------------------------ */

double win_Rectangular(double z);
double win_Welch(double z);
double win_Bartlett(double z);
double win_Hanning(double z);
double win_Hamming(double z);
double win_Nuttall3(double z);
double win_Nuttall4(double z);
double win_Nuttall3a(double z);
double win_Nuttall3b(double z);
double win_Nuttall4a(double z);
double win_BH92(double z);
double win_Nuttall4b(double z);
double win_Nuttall4c(double z);
double win_SFT3F(double z);
double win_SFT3M(double z);
double win_FTNI(double z);
double win_SFT4F(double z);
double win_SFT5F(double z);
double win_SFT4M(double z);
double win_FTHP(double z);
double win_HFT70(double z);
double win_FTSRS(double z);
double win_SFT5M(double z);
double win_HFT90D(double z);
double win_HFT95(double z);
double win_HFT116D(double z);
double win_HFT144D(double z);
double win_HFT169D(double z);
double win_HFT196D(double z);
double win_HFT223D(double z);
double win_HFT248D(double z);

/* ---- Bessel function I0 ------------------------------------------------------ */

/* arg    : in, the argument
 * result : out, I0(arg) (jint 1) or exp(-|arg|) I0(arg) (jint 2); NaN for a NaN arg
 * jint   : in, selector 1 or 2
 * Returns 0. Reentrant: no static working storage. */
int calci0_(const double *arg, double *result, const int *jint);
/* x : in. Returns I0(*x); 1.79e308 above 713.986. */
double besi0_(const double *x);
/* x : in. Returns exp(-|*x|) I0(*x). */
double besei0_(const double *x);
/* x : the argument. Returns I0(x), as besi0_. */
double netlibi0(double x);

/* ---- Kaiser figure-of-merit fits ---------------------------------------------- */

/* psll : peak side-lobe level, dB. Returns alpha. */
double kaiser_alpha(double psll);
/* alpha : Kaiser parameter. Returns the recommended overlap, percent. */
double kaiser_rov(double alpha);
/* alpha : Kaiser parameter. Returns the noise bandwidth, bins. */
double kaiser_nenbw(double alpha);
/* alpha : Kaiser parameter. Returns the 3 dB bandwidth, bins. */
double kaiser_w3db(double alpha);
/* alpha : Kaiser parameter. Returns the amplitude flatness, dB. */
double kaiser_flatness(double alpha);

#ifdef __cplusplus
}
#endif

#endif /* TAPERKIT_H */
