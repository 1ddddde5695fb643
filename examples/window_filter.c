/* window_filter.c: a window and a filter with the C interface of dunvel.
 * A Kaiser window for 120 dB side lobes, with its figures of merit, and a
 * one-pole low-pass filter run over a step in two blocks, the second going
 * on where the first ended.
 *
 *   cc window_filter.c $(pkg-config --cflags --libs dunvel)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <dunvel/filter.h>
#include <dunvel/taperkit.h>

int main(void) {
  taperkit w;
  memset(&w, 0, sizeof w);
  const int32_t win_no = set_window(&w.win_alpha, TAPERKIT_KAISER_REQUEST, 120.0, w.name, &w.psll,
                                    &w.rov, &w.nenbw, &w.w3db, &w.flatness);
  if (win_no < -9) return 1;
  w.nfft = 16;
  w.win = NULL;
  if (makewin(&w, 0, win_no) != 0) return 1;
  printf("%s window, alpha %.4f, %d samples: nenbw %.4f bins, w3db %.4f bins, ws %.6f\n", w.name,
         w.win_alpha, (int)w.nfft, w.nenbw, w.w3db, w.ws);
  for (int32_t i = 0; i < w.nfft; ++i) printf("  w[%2d] = %.6f\n", (int)i, w.win[i]);
  free(w.win);

  /* y(t) = 0.1 x(t) + 0.9 y(t-1): the record carries the histories. */
  iirfilter_t lp;
  memset(&lp, 0, sizeof lp);
  strcpy(lp.name, "one-pole low-pass");
  lp.fs = 10;
  lp.ntaps = 2;
  lp.a[0] = 0.1;
  lp.b[0] = 1.0;
  lp.b[1] = -0.9;
  lp.gain = 1.0;
  double step[8], y[8];
  for (int i = 0; i < 8; ++i) step[i] = 1.0;
  mIIRfilter(&lp, step, y, 4);
  mIIRfilter(&lp, step + 4, y + 4, 4);
  printf("%s, step response:", lp.name);
  for (int i = 0; i < 8; ++i) printf(" %.5f", y[i]);
  printf("\n");
  return 0;
}
