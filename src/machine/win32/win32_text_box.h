// win32_text_box.h - a message for the user in a box of the program's own,
// sized to its text: the system's font for messages, the information icon,
// an OK button (Enter or Esc closes it), centred on the primary monitor's
// work area, and its text wrapped at a width the font sets, measured
// with DrawText so that no line of it is cut. (A message box of the
// system's may size its text in one font and draw it in another, and cut
// its end.)
#ifndef HUEWAVE_MACHINE_WIN32_WIN32_TEXT_BOX_H
#define HUEWAVE_MACHINE_WIN32_WIN32_TEXT_BOX_H

// Shows text, titled title, until the user closes it.
void show_text_box(const wchar_t* title, const wchar_t* text);

#endif
