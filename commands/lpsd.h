// lpsd.h: the numerical core of the LPSD method: one DFT bin per frequency,
// at a bin number that need not be whole, averaged over the consecutive
// segments of that frequency's length. Belongs to the dunvel_lpsd_core
// command and reports through the host's error call.
#ifndef DUNVEL_LPSD_H
#define DUNVEL_LPSD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* enbw : address of the caller's array of nf doubles, receives fs*ws2/ws^2
 * P    : address of the caller's array of nf doubles, receives the power spectrum
 * Pxx  : address of the caller's array of nf doubles, receives the density
 * x    : nx samples, read only
 * f, r : nf frequencies and resolutions, not read
 * m    : nf bin numbers;  L : nf segment lengths, rounded to floor(L+0.5)
 *        in 1 ... nx (the caller guarantees it)
 * fs   : sampling frequency, finite and above 0
 * wintype, req_psll : window request as set_window takes it
 * Ends through the host's error call when memory or the window fails. */
void lpsd(double **enbw, double **P, double **Pxx, const double *x, const double *f,
          const double *r, const double *m, const double *L, double fs, int32_t nx,
          int32_t nf, int32_t wintype, double req_psll);

#ifdef __cplusplus
}
#endif

#endif /* DUNVEL_LPSD_H */
