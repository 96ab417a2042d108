// software_rasteriser.h - is an OpenGL renderer a card, or the processor
// posing as one?
//
// Mesa's software rasterisers (llvmpipe, softpipe, swrast) stretch a frame
// on the processor, and slower than a window's own scaler (host_pixels.h),
// so a display that could draw either way draws itself where the renderer
// is one of them.
#ifndef HUEWAVE_MACHINE_HOST_SOFTWARE_RASTERISER_H
#define HUEWAVE_MACHINE_HOST_SOFTWARE_RASTERISER_H

// gl_renderer: glGetString(GL_RENDERER); null is no rasteriser.
bool is_software_rasteriser(const char* gl_renderer);

#endif
