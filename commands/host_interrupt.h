// host_interrupt.h: whether the user has asked the host to interrupt the
// running command (Ctrl-C), for the hosts that let a plug-in see it. Ask from
// the command's calling thread only, and end the command only once nothing
// of its own is held any more.
//   GNU Octave   its pending-interrupt state, which its Ctrl-C handler raises
//   embedded     mexhostInterruptPending (tests choose when it is raised)
//   MATLAB       publishes no such query: never pending, and a long call
//                runs to its end before MATLAB sees Ctrl-C
#ifndef DUNVEL_HOST_INTERRUPT_H
#define DUNVEL_HOST_INTERRUPT_H

#include "mex.h"

#if defined(HAVE_OCTAVE)
#include "quit.h"
inline bool host_interrupt_pending() { return octave_interrupt_state > 0; }
#elif defined(DUNVEL_MEX_H)
inline bool host_interrupt_pending() { return mexhostInterruptPending() != 0; }
#else
inline bool host_interrupt_pending() { return false; }
#endif

#endif  // DUNVEL_HOST_INTERRUPT_H
