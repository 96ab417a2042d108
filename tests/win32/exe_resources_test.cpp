// A Windows program's resources as Windows itself reads them, run under
// Windows (or Wine): exe_resources_test PROGRAM VERSION. Its icon in the
// sizes the shell shows, the 4:3 picture on transparency; its version;
// its manifest through an activation context, which refuses a manifest
// that does not parse. Each check prints its failure; the exit status is
// the number of failures.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "windows_check.h"

namespace {

// As UTF-8, in one of two buffers taken in turn (a check prints two).
const char* narrow(const wchar_t* wide)
{
    // The two buffers are static, so a returned text stays good until the second call after it.
    // turn flips between 0 and 1, and a null input becomes "(none)", which lets a check print a
    // value that was not found.
    static char texts[2][512];
    static int turn;
    char* text = texts[turn ^= 1];
    WideCharToMultiByte(CP_UTF8, 0, wide ? wide : L"(none)", -1, text, sizeof texts[0], nullptr, nullptr);
    return text;
}

#pragma pack(push, 2)
// Packing to 2 bytes keeps an entry at its stored 14 bytes. With the usual alignment the DWORD
// would pad it to 16, and every entry after the first would be read from the wrong place.
struct IconGroupEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bits;
    DWORD bytes;
    WORD id;
};
// The header is 6 bytes and the entries follow directly. The array is declared with one element,
// but count says how many the resource holds.
struct IconGroup {
    WORD reserved, type, count;
    IconGroupEntry entries[1];
};
#pragma pack(pop)

// The icon's pixels at size, top row first, as 32-bit BGRA.
bool icon_pixels(HMODULE program, int size, DWORD* pixels)
{
    // LoadImageW picks the nearest image in the group and scales it if none fits exactly, so the
    // sizes present are checked from the group itself. Without LR_SHARED the icon belongs to the
    // caller, hence DestroyIcon below.
    HICON icon = static_cast<HICON>(LoadImageW(program, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
    ICONINFO info;
    if (!icon || !GetIconInfo(icon, &info))
        return false;
    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = size;
    // A negative height asks for rows from the top down, so that pixels[y * size + x] has y = 0 at
    // the top.
    format.bmiHeader.biHeight = -size;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    HDC dc = GetDC(nullptr);
    // GetDIBits returns the number of rows copied; anything other than size counts as a failed
    // read.
    bool read = GetDIBits(dc, info.hbmColor, 0, size, pixels, &format, DIB_RGB_COLORS) == size;
    ReleaseDC(nullptr, dc);
    // GetIconInfo makes new copies of both bitmaps, so they are deleted apart from the icon.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
    return read;
}

void icon_in_the_shells_sizes(const wchar_t* path, HMODULE program)
{
    // With index -1 and no arrays to fill, ExtractIconExW returns the number of icons instead of
    // extracting them.
    check(ExtractIconExW(path, -1, nullptr, nullptr, 0) == 1, "the shell finds one icon");
    HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    // LockResource gives a pointer into the loaded module. It needs no freeing, but holds only
    // until FreeLibrary in wmain.
    const IconGroup* group =
        found ? static_cast<const IconGroup*>(LockResource(LoadResource(program, found))) : nullptr;
    check(group != nullptr, "the icon group is there");
    if (!group)
        return;
    const int sizes[] = {16, 24, 32, 48, 256};
    for (int size : sizes) {
        // The width is one byte and cannot hold 256, which the icon format stores as 0; a stored 0
        // is therefore compared as 256, and 48 as 48.
        bool present = false;
        for (int i = 0; i < group->count; ++i)
            present |= (group->entries[i].width ? group->entries[i].width : 256) == size;
        char name[16];
        std::snprintf(name, sizeof name, "%d", size);
        check(present, "the icon has the size", name);
    }
    // At 32 pixels: the picture is 32x24, transparent rows above and below,
    // and opaque, many-coloured in the middle.
    static DWORD pixels[32 * 32];
    if (!icon_pixels(program, 32, pixels)) {
        check(false, "the 32-pixel icon loads");
        return;
    }
    int colors = 0;
    // Up to 64 different colours are remembered, enough for the threshold of 32 below; later ones
    // are ignored.
    DWORD seen[64];
    bool bars_clear = true, middle_opaque = true;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            DWORD p = pixels[y * 32 + x];
            // The 24 picture rows sit between bars of 4 rows. Rows 0 to 2 and 29 to 31 must be
            // clear and rows 6 to 25 opaque; the rows between are not judged, which leaves room
            // for soft edges from scaling.
            if (y < 3 || y >= 29)
                bars_clear &= (p >> 24) == 0;
            else if (y >= 6 && y < 26 && x >= 2 && x < 30) {
                // Alpha is the top byte of each DWORD; the low 24 bits are the colour compared
                // below.
                middle_opaque &= (p >> 24) == 255;
                bool known = false;
                for (int i = 0; i < colors; ++i)
                    known |= seen[i] == (p & 0xFFFFFF);
                if (!known && colors < 64)
                    seen[colors++] = p & 0xFFFFFF;
            }
        }
    check(bars_clear, "the 4:3 picture leaves the icon's top and bottom transparent");
    check(middle_opaque && colors >= 32, "the icon's middle is the many-coloured picture");
}

void version_of_the_project(const wchar_t* path, const char* version)
{
    DWORD ignored;
    DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    // The pointers VerQueryValueW returns point into this block, so it must outlive every query in
    // the function.
    static BYTE block[16384];
    if (size == 0 || size > sizeof block || !GetFileVersionInfoW(path, 0, sizeof block, block)) {
        check(false, "the version information is there");
        return;
    }
    VS_FIXEDFILEINFO* fixed;
    UINT length;
    int major = 0, minor = 0, patch = 0;
    // Parts missing from the version stay 0, so "1.2" is expected as 1.2.0.
    std::sscanf(version, "%d.%d.%d", &major, &minor, &patch);
    // Each DWORD packs two 16-bit parts: version 1.2.3 must give 0x00010002 in MS and 0x00030000
    // in LS. The query comes first because fixed is set only when it succeeds.
    check(VerQueryValueW(block, L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed->dwSignature == 0xFEEF04BD &&
              fixed->dwFileVersionMS == static_cast<DWORD>(major << 16 | minor) &&
              fixed->dwFileVersionLS == static_cast<DWORD>(patch << 16) && fixed->dwFileType == VFT_APP,
          "the fixed file version is", version);
    wchar_t wide_version[32], file_name[MAX_PATH];
    MultiByteToWideChar(CP_UTF8, 0, version, -1, wide_version, 32);
    // OriginalFilename is expected to match the name the program has on disk, without its folder.
    const wchar_t* base = wcsrchr(path, L'\\') ? wcsrchr(path, L'\\') + 1 : path;
    lstrcpynW(file_name, base, MAX_PATH);
    const struct {
        const wchar_t* name;
        const wchar_t* expected;  // null: any text
    } strings[] = {
        {L"ProductName", L"huewave"},     {L"ProductVersion", wide_version}, {L"FileVersion", wide_version},
        {L"OriginalFilename", file_name}, {L"FileDescription", nullptr},     {L"LegalCopyright", nullptr},
    };
    for (const auto& s : strings) {
        wchar_t query[64];
        // The middle part names the string table by language and code page in hexadecimal: 0409 is
        // US English and 04B0 is 1200, Unicode.
        wsprintfW(query, L"\\StringFileInfo\\040904B0\\%s", s.name);
        wchar_t* value = nullptr;
        // For strings the length counts characters with the closing null, so more than 1 means the
        // text is not empty.
        bool found = VerQueryValueW(block, query, reinterpret_cast<void**>(&value), &length) && length > 1;
        check(found && (!s.expected || lstrcmpiW(value, s.expected) == 0), narrow(s.name), narrow(value));
    }
}

void manifest_as_windows_reads_it(const wchar_t* path)
{
    ACTCTXW request = {};
    request.cbSize = sizeof request;
    // The flag makes Windows read lpResourceName; without it the field would be ignored. Resource
    // 1 is where a program keeps its own manifest.
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path;
    request.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE context = CreateActCtxW(&request);
    check(context != INVALID_HANDLE_VALUE, "the manifest makes an activation context");
    if (context == INVALID_HANDLE_VALUE)
        return;
    const wchar_t v2005[] = L"http://schemas.microsoft.com/SMI/2005/WindowsSettings";
    const wchar_t v2016[] = L"http://schemas.microsoft.com/SMI/2016/WindowsSettings";
    const struct {
        const wchar_t* space;
        const wchar_t* name;
        const wchar_t* expected;
    } settings[] = {
        {v2016, L"dpiAwareness", L"PerMonitorV2, PerMonitor"},
        {v2005, L"dpiAware", L"true/pm"},
        {v2016, L"longPathAware", L"true"},
    };
    for (const auto& s : settings) {
        // The size passed below is in characters, not bytes. A setting that is absent fails its
        // check and prints "(not set)".
        wchar_t value[64] = L"";
        SIZE_T written = 0;
        bool read = QueryActCtxSettingsW(0, context, s.space, s.name, value, 64, &written);
        check(read && lstrcmpW(value, s.expected) == 0, narrow(s.name), narrow(read ? value : L"(not set)"));
    }
    // Windows 10 and 11 are named, so the program gets their behaviour. (The
    // size of an element has grown with Windows: the GUID is looked for.)
    static BYTE compatibility[1024];
    SIZE_T written = 0;
    bool ten = false;
    const GUID windows_10 = {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}};
    // The GUID lies on a 4-byte boundary, so the search moves by 4. Its limit keeps all 16
    // compared bytes within what was written, and a failed query leaves ten false.
    if (QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext, compatibility,
                     sizeof compatibility, &written))
        for (SIZE_T at = 0; at + sizeof windows_10 <= written && !ten; at += 4)
            ten = std::memcmp(compatibility + at, &windows_10, sizeof windows_10) == 0;
    check(ten, "the manifest names Windows 10 and 11 as supported");
    ReleaseActCtx(context);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::printf("usage: exe_resources_test PROGRAM VERSION\n");
        return 100;
    }
    wchar_t path[MAX_PATH];
    // The full path makes all the readers below open the same file, without a search by name, and
    // gives the version check a backslash to cut at.
    GetFullPathNameW(argv[1], MAX_PATH, path, nullptr);
    char version[32];
    WideCharToMultiByte(CP_UTF8, 0, argv[2], -1, version, sizeof version, nullptr, nullptr);
    // Loaded as data, the program's code does not run and its imports are not resolved, yet its
    // resources can be found.
    HMODULE program = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!program) {
        std::printf("FAIL cannot load %s\n", narrow(path));
        return 100;
    }
    icon_in_the_shells_sizes(path, program);
    version_of_the_project(path, version);
    manifest_as_windows_reads_it(path);
    FreeLibrary(program);
    std::printf("%d failure(s)\n", failures);
    return failures;
}
