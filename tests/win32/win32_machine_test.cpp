// The Windows machine's files, names and keys, run under Windows (or Wine)
// in a fresh folder given as the only argument. No test framework is built
// for Windows here: each check prints its failure, and the exit status is
// the number of failures.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "common/screen_buffer.h"
#include "machine/host/host_screen.h"
#include "machine/services.h"
#include "machine/win32/win32_files.h"
#include "machine/win32/win32_keys.h"
#include "machine/win32/win32_text.h"
#include "windows_check.h"

namespace {

// The names in the current folder, sorted by Windows, joined by '|'.
const char* listing()
{
    // Each call overwrites the one static text, so a result must be used or copied before the next
    // call. Hidden files are listed too, which is what lets the tests see temporary ones.
    static char text[4096];
    text[0] = '\0';
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(L"*", &found);
    if (search == INVALID_HANDLE_VALUE)
        return text;
    do {
        // Even an empty folder usually lists these two entries; skipping them makes its listing
        // "".
        if (lstrcmpW(found.cFileName, L".") == 0 || lstrcmpW(found.cFileName, L"..") == 0)
            continue;
        char name[1024];
        wide_to_utf8(found.cFileName, name, sizeof name);
        // Windows allows no '|' in a file name, so the separators can also be counted to count the
        // names.
        if (text[0])
            std::strcat(text, "|");
        std::strncat(text, name, sizeof text - std::strlen(text) - 2);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return text;
}

DWORD attributes_of(const char* name)
{
    wchar_t wide[1024];
    utf8_to_wide(name, wide, 1024);
    return GetFileAttributesW(wide);
}

// The comparison covers the whole folder: one extra file fails it as surely as a missing one. Each
// test therefore deletes what it made.
void check_listing(const char* expected, const char* what)
{
    check(std::strcmp(listing(), expected) == 0, what, listing());
}

// Byte i is seed + 7i modulo 256, so seed 1 gives 1, 8, 15 and so on. Two different seeds differ
// at every byte, which makes an old picture easy to tell from a new one.
void fill_screen(uint8_t seed)
{
    for (uint16_t i = 0; i < screen_bytes; ++i)
        host_screen()[i] = static_cast<uint8_t>(seed + i * 7);
}

// Files are read into the screen itself, so the expected picture is set aside, the screen cleared
// and the file read over it. The caller must first have the expected picture on the screen, and
// must test file_error() before this call, which clears it.
bool file_holds_screen(const char* path)
{
    uint8_t kept[screen_bytes];
    std::memcpy(kept, host_screen(), screen_bytes);
    // Clearing keeps a read that delivers nothing from passing on the picture already there.
    clear_host_screen();
    clear_file_error();
    FileHandle file = open_file_read(path);
    uint16_t n = read_file_to_screen(file, screen_bytes);
    uint16_t beyond = read_file_to_screen(file, screen_bytes);  // nothing after the picture
    close_file(file);
    bool same =
        file_error() == 0 && n == screen_bytes && beyond == 0 && std::memcmp(kept, host_screen(), screen_bytes) == 0;
    // The picture is put back, so the caller's screen is the same whether or not the file matched.
    std::memcpy(host_screen(), kept, screen_bytes);
    return same;
}

void new_file_is_whole_or_absent()
{
    fill_screen(1);
    clear_file_error();
    FileHandle file = create_file_new("new.dta");
    check(file != no_file && file_error() == 0, "create_file_new makes a file");
    // Until the close, the picture is only under a temporary name.
    check(GetFileAttributesW(L"new.dta") == INVALID_FILE_ATTRIBUTES, "no file by the name before the close");
    check(write_screen_to_file(file, screen_bytes) == screen_bytes, "the write takes every byte");
    // The prefix is 9 characters and 8 more follow it, 17 in all. As the listing covers the
    // folder, this length also shows that no second file is there.
    check(std::strncmp(listing(), ".huewave-", 9) == 0 && std::strlen(listing()) == 17,
          "the temporary file sits beside it", listing());
    // (Wine keeps no FILE_ATTRIBUTE_TEMPORARY: its API trace shows it asked for.)
    check(attributes_of(listing()) & FILE_ATTRIBUTE_HIDDEN, "the temporary file is hidden", listing());
    close_file(file);
    check(file_error() == 0, "the close names it");
    check_listing("new.dta", "after the close only the file is there");
    // A missing file would give INVALID_FILE_ATTRIBUTES, which has every bit set, so it fails here
    // as well.
    check((attributes_of("new.dta") & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY)) == 0,
          "a plain file by its name");
    check(file_holds_screen("new.dta"), "the file holds the screen");

    // A name that exists is never replaced, whatever it is.
    fill_screen(2);
    clear_file_error();
    check(create_file_new("new.dta") == no_file && file_error() != 0, "an existing name is not created again");
    // The first picture goes back on the screen, since the file is compared with what the screen
    // holds now, not with what it held at the write.
    fill_screen(1);
    check(file_holds_screen("new.dta"), "the existing file is untouched");
    DeleteFileW(L"new.dta");
}

void name_taken_while_writing_keeps_the_other()
{
    fill_screen(3);
    clear_file_error();
    FileHandle file = create_file_new("race.dta");
    write_screen_to_file(file, screen_bytes);
    // The empty file takes the final name while the picture is still under its temporary one, so
    // the clash can only show at the close.
    HANDLE other = CreateFileW(L"race.dta", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    CloseHandle(other);
    close_file(file);
    check(file_error() != 0, "a name taken meanwhile fails the close");
    WIN32_FILE_ATTRIBUTE_DATA data;
    // The other file was never written to; a size of 0 shows that the picture did not go into it.
    check(GetFileAttributesExW(L"race.dta", GetFileExInfoStandard, &data) && data.nFileSizeLow == 0,
          "the file made meanwhile is not replaced");
    check_listing("race.dta", "no temporary file is left");
    DeleteFileW(L"race.dta");
}

void session_end_saves_the_screen_at_once()
{
    fill_screen(4);
    clear_file_error();
    FileHandle file = create_file_new("ending.dta");
    // The handle is still open here: the file must get its name and its content without waiting
    // for write_screen_to_file or close_file.
    finish_new_files();
    check_listing("ending.dta", "the session's end names the file at once");
    check(file_holds_screen("ending.dta"), "with the screen as it stood");
    // The program goes on to write and close; the file stays as saved.
    fill_screen(5);
    // Seed 5 is written to a file already saved with seed 4. The calls must report success, yet
    // the check after them, with seed 4 restored, must still find the first picture.
    write_screen_to_file(file, screen_bytes);
    close_file(file);
    check(file_error() == 0, "the later write and close do not fail");
    fill_screen(4);
    check(file_holds_screen("ending.dta"), "and change nothing");
    check_listing("ending.dta", "nor leave anything else");
    DeleteFileW(L"ending.dta");
}

// The child of dies_while_writing_leaves_nothing: makes a file, writes it
// and waits to be ended.
int write_and_wait()
{
    // This runs in a second process, in the folder inherited from its parent. The file is left
    // open on purpose, so that the process ends between the write and the close.
    fill_screen(7);
    FileHandle file = create_file_new("dying.dta");
    write_screen_to_file(file, screen_bytes);
    Sleep(INFINITE);
    return 0;
}

// The size of the hidden temporary file in the folder, or -1.
long temporary_size()
{
    // The search finds hidden files too. -1 stands for no file, apart from 0 for one created but
    // not yet written.
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(L".huewave-*", &found);
    if (search == INVALID_HANDLE_VALUE)
        return -1;
    FindClose(search);
    return static_cast<long>(found.nFileSizeLow);
}

void dies_while_writing_leaves_nothing()
{
    wchar_t self[MAX_PATH], line[MAX_PATH + 32];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The quotes keep a path with spaces as one argument. CreateProcessW may change the command
    // line in place, so it is a writable array and not a literal.
    wsprintfW(line, L"\"%s\" --write-and-wait", self);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child;
    if (!CreateProcessW(self, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
        check(false, "the writing child starts");
        return;
    }
    // Ended once the screen is written, so after the file was marked (a
    // death between the create and the mark would leave it).
    for (int i = 0; i < 1000 && temporary_size() != screen_bytes; ++i)
        Sleep(10);
    // The wait gives up after 1000 sleeps of 10 ms, about ten seconds. This check tells a child
    // that wrote its file from one that ran out of time.
    check(std::strncmp(listing(), ".huewave-", 9) == 0 && temporary_size() == screen_bytes,
          "the child writes its temporary file", listing());
    // A terminated process runs none of its own cleanup, so the file can go only by what was
    // arranged with Windows beforehand.
    TerminateProcess(child.hProcess, 1);
    // TerminateProcess only starts the ending; the wait lasts until the process is gone.
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    // The handle closes as the process goes, which under Wine on a busy
    // machine can take a while.
    for (int i = 0; i < 1000 && listing()[0] != '\0'; ++i)
        Sleep(10);
    check_listing("", "a process ended while writing leaves nothing");
}

// By default others may read, write and delete the file while it is open. A share of 0 refuses
// them all, like a file in use by another run.
HANDLE make_file(const wchar_t* name, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)
{
    return CreateFileW(name, GENERIC_WRITE, share, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
}

// A temporary file left by a death the mark does not survive (a power cut,
// an older build) goes at the next start; names not of that pattern, and
// one held open (a run writing it), stay.
void left_temporary_files_are_removed()
{
    // Each name misses the pattern in one way: seven digits, nine digits, letters that are not
    // hexadecimal, and no leading dot.
    const wchar_t* others[] = {L".huewave-0123abc", L".huewave-0123abcde", L".huewave-notmine1", L"huewave-0123abcd"};
    for (const wchar_t* name : others)
        CloseHandle(make_file(name));
    CloseHandle(make_file(L".huewave-0123abcd"));
    // This name fits the pattern exactly. Only the open handle, which shares nothing, keeps it
    // from being removed.
    HANDLE held = make_file(L".huewave-89abcdef", 0);
    auto only_the_others_stay = [&](const char* what) {
        bool stay = GetFileAttributesW(L".huewave-89abcdef") != INVALID_FILE_ATTRIBUTES;
        for (const wchar_t* name : others)
            stay = stay && GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES;
        // Names are one more than separators: the four others and the held file make five names
        // and four '|'. The count catches a leftover that the tests for presence would miss.
        int count = 1;
        for (const char* p = listing(); *p; ++p)
            count += *p == '|';
        check(stay && count == 1 + sizeof others / sizeof others[0], what, listing());
    };
    clear_file_error();
    // The file asked for does not exist, so the removal must happen even when the open itself
    // fails.
    check(open_file_read("absent.dta") == no_file, "a missing file is not opened");
    only_the_others_stay("the open removes only the left temporary file");
    // A second leftover is planted after the first was removed, so that create_file_new is tested
    // for its own removal.
    CloseHandle(make_file(L".huewave-fedcba98"));
    fill_screen(8);
    clear_file_error();
    FileHandle file = create_file_new("fresh.dta");
    write_screen_to_file(file, screen_bytes);
    close_file(file);
    check(file_error() == 0 && file_holds_screen("fresh.dta"), "a new file is made beside them");
    // The new file must go before the count, which expects five names.
    DeleteFileW(L"fresh.dta");
    only_the_others_stay("the create removes the left temporary file");
    // The held file cannot be deleted until its handle, which shares no deletion, is closed.
    CloseHandle(held);
    for (const wchar_t* name : others)
        DeleteFileW(name);
    // These two are gone already if the checks passed; deleting them again keeps a failure here
    // from spoiling the listings of later tests.
    DeleteFileW(L".huewave-0123abcd");
    DeleteFileW(L".huewave-fedcba98");
    DeleteFileW(L".huewave-89abcdef");
}

// The test of a folder for new files leaves nothing in it.
void folder_test_leaves_nothing()
{
    wchar_t here[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, here);
    // Both forms of path are tried: the full path of the current folder, and below a relative name
    // that does not exist.
    check(folder_takes_new_files(here), "the test folder takes new files");
    check(!folder_takes_new_files(L"missing-folder"), "a missing folder takes none");
    check_listing("", "testing a folder leaves nothing");
}

void only_regular_files_open()
{
    CreateDirectoryW(L"folder", nullptr);
    // The list covers device names, in either case, a folder with and without its backslash, and a
    // file whose parent is missing.
    const char* no_file_here[] = {"NUL", "nul", "CON", "COM1", "folder", "folder\\", "missing\\x.dta"};
    for (const char* path : no_file_here) {
        // The error is cleared before each call, so a code left by the previous one cannot pass
        // for a new failure.
        clear_file_error();
        check(open_file_read(path) == no_file && file_error() != 0, "open fails on", path);
        clear_file_error();
        check(create_file_new(path) == no_file && file_error() != 0, "create fails on", path);
        check_listing("folder", "and nothing is written for");
    }
    clear_file_error();
    check(open_file_read("absent.dta") == no_file && file_error() != 0, "open fails on a missing file");
    RemoveDirectoryW(L"folder");
}

void every_name_converts_both_ways()
{
    const wchar_t* names[] = {
        L"HUEWAVE.DTA",      L"\u00e9t\u00e9 \u65e5\u672c",
        L"\U0001F308.dta",    // a surrogate pair
        L"lone \xD800 high",  // a lone surrogate: a valid Windows name, no UTF-8
        L"lone \xDC00 low",
    };
    for (const wchar_t* name : names) {
        char text[64];
        wchar_t back[64];
        // The text must come back unit for unit. Lone surrogates are the hard case: an ordinary
        // conversion replaces them, and the name would then point to another file.
        check(
            wide_to_utf8(name, text, sizeof text) > 0 && utf8_to_wide(text, back, 64) > 0 && lstrcmpW(name, back) == 0,
            "a name converts to UTF-8 and back", text);
    }
    char small[4];
    // Each of the two characters takes 3 bytes in UTF-8, so 7 are needed with the closing null and
    // only 4 are there. The result must be -1, not a name cut after the first character.
    check(wide_to_utf8(L"\u65e5\u672c", small, sizeof small) == -1, "a short buffer is refused");
    // A name outside the ANSI code page makes a file.
    fill_screen(6);
    char name[64];
    wide_to_utf8(L"\u65e5\U0001F308.dta", name, sizeof name);
    clear_file_error();
    FileHandle file = create_file_new(name);
    write_screen_to_file(file, screen_bytes);
    close_file(file);
    // The file is looked up by its wide name directly, so a mistake in the conversion to UTF-8 and
    // back cannot hide itself.
    check(file_error() == 0 && GetFileAttributesW(L"\u65e5\U0001F308.dta") != INVALID_FILE_ATTRIBUTES,
          "a Unicode name is the file's name", listing());
    check(file_holds_screen(name), "and the file holds the screen");
    DeleteFileW(L"\u65e5\U0001F308.dta");
}

void keys_read_as_the_pc_did()
{
    // This is the table's own mark, turned into a bool for host_key_for_virtual_key. It tells keys
    // that share a virtual key apart: with Alt, the main Enter gives extended 28 and the keypad's
    // gives 166.
    const unsigned extended_key = 1;
    // Keys that type a character expect pc_nothing, because the character arrives separately
    // through WM_CHAR; a code here as well would count the press twice. Ctrl with a letter is
    // given here, but Ctrl and Alt together are left to the character.
    const struct {
        const char* name;
        unsigned virtual_key, flags, modifiers;
        PcCode expected;
    } cases[] = {
        {"Up", VK_UP, extended_key, 0, pc_extended | 72},
        {"keypad 8, Num Lock off", VK_UP, 0, 0, pc_extended | 72},
        {"keypad 5, Num Lock off", VK_CLEAR, 0, 0, pc_extended | 76},
        {"keypad 8, Num Lock on (types)", VK_NUMPAD8, 0, 0, pc_nothing},
        {"Ctrl+Left", VK_LEFT, extended_key, pc_key::ctrl, pc_extended | 115},
        {"Alt+Page Down", VK_NEXT, extended_key, pc_key::alt, pc_extended | 161},
        {"Enter", VK_RETURN, 0, 0, 13},
        {"keypad Enter with Alt", VK_RETURN, extended_key, pc_key::alt, pc_extended | 166},
        {"Alt+Enter", VK_RETURN, 0, pc_key::alt, pc_extended | 28},
        {"Esc", VK_ESCAPE, 0, 0, 27},
        {"Shift+Tab", VK_TAB, 0, pc_key::shift, pc_extended | 15},
        {"F10", VK_F10, 0, 0, pc_extended | 68},
        {"Alt+F4", VK_F4, 0, pc_key::alt, pc_extended | 107},
        {"F12", VK_F12, 0, 0, pc_extended | 134},
        {"Ctrl+C", 'C', 0, pc_key::ctrl, 3},
        {"Ctrl+[", VK_OEM_4, 0, pc_key::ctrl, 27},
        {"Ctrl+2", '2', 0, pc_key::ctrl, pc_extended | 3},
        {"A (a character)", 'A', 0, 0, pc_nothing},
        {"AltGr+Q (Ctrl+Alt: a character)", 'Q', 0, pc_key::ctrl | pc_key::alt, pc_nothing},
        {"Shift", VK_SHIFT, 0, pc_key::shift, pc_nothing},
        {"Ctrl", VK_CONTROL, 0, pc_key::ctrl, pc_nothing},
        {"Alt", VK_MENU, 0, pc_key::alt, pc_nothing},
        {"Caps Lock", VK_CAPITAL, 0, 0, pc_nothing},
        {"Windows key", VK_LWIN, extended_key, 0, pc_nothing},
    };
    for (const auto& c : cases)
        check(pc_code_for_key(host_key_for_virtual_key(c.virtual_key, c.flags == extended_key), c.modifiers) ==
                  c.expected,
              "key", c.name);

    // WM_CHAR's UTF-16 units: a pair is one character.
    uint32_t code_point = 0;
    check(take_utf16_unit(0xE9, &code_point) && pc_code_for_char(code_point) == 130, "e acute types 130");
    // The high half is remembered between calls, so the order of these two checks matters: the
    // next unit completes the pair.
    check(!take_utf16_unit(0xD83C, &code_point), "a high surrogate waits");
    // 0xD83C gives 0x3C shifted left by 10, or 0xF000, and 0xDF08 gives 0x308; with 0x10000 added,
    // the sum is 0x1F308.
    check(take_utf16_unit(0xDF08, &code_point) && code_point == 0x1F308 && pc_code_for_char(code_point) == '?',
          "the pair is one untypable character");
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // This comes before the folder check, which would take the option for a folder name.
    if (argc == 2 && lstrcmpW(argv[1], L"--write-and-wait") == 0)
        return write_and_wait();
    // All the relative names in the tests depend on this change of folder, and the full listings
    // depend on its being empty.
    if (argc != 2 || !SetCurrentDirectoryW(argv[1])) {
        std::printf("usage: win32_machine_test FOLDER (an empty one)\n");
        return 100;
    }
    // The tests share one folder and one screen, so each fills the screen before it writes and
    // removes its files at the end.
    new_file_is_whole_or_absent();
    name_taken_while_writing_keeps_the_other();
    session_end_saves_the_screen_at_once();
    dies_while_writing_leaves_nothing();
    left_temporary_files_are_removed();
    folder_test_leaves_nothing();
    only_regular_files_open();
    every_name_converts_both_ways();
    keys_read_as_the_pc_did();
    std::printf("%d failure(s)\n", failures);
    return failures;
}
