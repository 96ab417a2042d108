// paced_services.h - the console and timer services of a program whose
// screen refreshes itself (refresh_pacing.h), written once.
//
// Such a program compiles paced_services.cpp beside its own services and
// names the pacing its screen keeps:
//
//     RefreshPacing& services_pacing = my_pacing;
//
// paced_services.cpp then defines services.h's key_waiting, read_key and
// delay_ms over it (paced_key_waiting, paced_read_key, paced_delay_ms), so
// the program defines none of the three. It still gives the rest: its mode
// sets and register loads (start_showing, stop_showing and
// show_at_next_refresh on the same pacing), files, clock and platform.
//
// A host display (display.h) gives its table the paced calls directly:
// there services.h is the host entry's.
#ifndef HUEWAVE_MACHINE_HOST_PACED_SERVICES_H
#define HUEWAVE_MACHINE_HOST_PACED_SERVICES_H

#include "machine/host/refresh_pacing.h"

// The program's: the pacing of the screen it shows.
extern RefreshPacing& services_pacing;

#endif
