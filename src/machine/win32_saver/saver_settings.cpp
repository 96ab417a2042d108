// saver_settings.cpp - the settings in the registry, and the command line.
#include "machine/win32_saver/saver_settings.h"

#include <windows.h>

#include "machine/win32/win32_picture_home.h"
#include "machine/win32/win32_text.h"

namespace {

const wchar_t key_name[] = L"Software\\huewave\\Screen Saver";

// One registry value: the name it is stored under and the range accepted when it is read back.
struct Value {
    const wchar_t* name;
    unsigned limit;  // the largest value it takes
};
// The limits 3 and 8 are the last indices of paces and shifts in saver_words, and of the name
// tables in the dialog.
const Value pace_value = {L"Pace", 3}, shift_value = {L"Colour shift", 8}, flicker_value = {L"Flicker", 1},
            keep_value = {L"Keep one picture", 1};

// A value that is missing, too large for a DWORD, of another type or above its limit reads as 0,
// the default, so a damaged entry never reaches the tables. A stored pace of 7, for example, gives
// 0.
unsigned read_value(HKEY key, const Value& value)
{
    DWORD number = 0, size = sizeof number, type = 0;
    if (RegQueryValueExW(key, value.name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || number > value.limit)
        return 0;
    return number;
}

bool write_value(HKEY key, const Value& value, unsigned number)
{
    DWORD dword = number;
    return RegSetValueExW(key, value.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword), sizeof dword) ==
           ERROR_SUCCESS;
}

}  // namespace

SaverSettings load_saver_settings()
{
    // Zeroed first, so that a missing key, as before the first save, yields the defaults.
    SaverSettings settings = {};
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key_name, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return settings;
    settings.pace = read_value(key, pace_value);
    settings.colour_shift = read_value(key, shift_value);
    settings.flicker = read_value(key, flicker_value) != 0;
    settings.keep_picture = read_value(key, keep_value) != 0;
    RegCloseKey(key);
    return settings;
}

bool save_saver_settings(const SaverSettings& settings)
{
    HKEY key;
    // Creates the key at the first save and opens the existing one after that.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key_name, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // The chain stops at the first failed write, and the values before it stay written, so false
    // can mean partly saved.
    bool saved = write_value(key, pace_value, settings.pace) && write_value(key, shift_value, settings.colour_shift) &&
                 write_value(key, flicker_value, settings.flicker) &&
                 write_value(key, keep_value, settings.keep_picture);
    RegCloseKey(key);
    return saved;
}

// The words are laid end to end in text, each with its terminator. Pace 2, no shift and flicker
// give huewave.scr at 0, -M at 12, -9 at 15 and the picture's path at 18, and 4 is returned. At
// most five words and the closing null are written, so words needs room for six pointers.
int saver_words(const SaverSettings& settings, char** words, char* text, int room)
{
    static const char* const paces[] = {nullptr, "-F", "-M", "-S"};
    static const char* const shifts[] = {nullptr, "-1", "-2", "-3", "-4", "-5", "-6", "-7", "-8"};
    // The remainders keep the indices inside the tables even for settings that did not come from
    // load_saver_settings.
    const char* options[] = {"huewave.scr", paces[settings.pace % 4], shifts[settings.colour_shift % 9],
                             settings.flicker ? "-9" : nullptr};
    int count = 0, used = 0;
    for (const char* option : options)
        if (option) {
            words[count++] = text + used;
            lstrcpynA(text + used, option, room - used);
            used += lstrlenA(option) + 1;
        }
    static wchar_t path[MAX_PATH + 32];
    // The path is asked for only when the picture is to be kept, and failing to get it falls back
    // to keeping nothing.
    if (!settings.keep_picture || !local_picture_path(path))
        lstrcpyW(path, L"NUL");  // a new picture, kept nowhere
    int n = wide_to_utf8(path, text + used, room - used);
    // If the path cannot be converted, the word points at a literal, which must not be written to.
    words[count++] = n < 0 ? const_cast<char*>("NUL") : text + used;
    words[count] = nullptr;
    return count;
}
