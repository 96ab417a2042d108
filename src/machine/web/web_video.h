// web_video.h - the page's 70 Hz pace, which the key services wait on too.
#ifndef HUEWAVE_MACHINE_WEB_WEB_VIDEO_H
#define HUEWAVE_MACHINE_WEB_WEB_VIDEO_H

#include "machine/host/refresh_pacing.h"

extern RefreshPacing web_pacing;

#endif
