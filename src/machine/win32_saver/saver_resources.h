// saver_resources.h - the names of the settings dialog and its controls,
// shared by its template (saver_dialog.rc) and its code.
#ifndef HUEWAVE_MACHINE_WIN32_SAVER_SAVER_RESOURCES_H
#define HUEWAVE_MACHINE_WIN32_SAVER_SAVER_RESOURCES_H

#define settings_dialog 100
#define setting_pace 101
#define setting_shift 102
#define setting_flicker 103
#define setting_keep 104

#endif
