// The interface version text every plug-in exports through mexVersion; the
// same unit builds against the embedded host's mex.h and against Octave's.
#include "mex.h"

extern "C" const char* mexVersion(void) { return "MATLAB R14 native"; }
