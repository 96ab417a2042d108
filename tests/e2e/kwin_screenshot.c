// kwin_screenshot.c - the screen of the kwin on the session bus, at its
// real pixel size, as an 8-bit PPM on standard output.
//
// kwin hands its screenshots over a pipe passed in the D-Bus call
// (org.kde.KWin.ScreenShot2.CaptureActiveScreen), which neither dbus-send
// nor gdbus can pass; the tests' kwin is started with its switch that lets
// callers it has no desktop entry for take them. Exit status 3 when kwin
// refuses the screenshot for now (no frame drawn yet), 1 on any other
// failure.
#include <dbus/dbus.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { REFUSED = 3 };

// QImage's formats kwin writes: 32-bit words 0xAARRGGBB in the machine's
// order, or bytes R, G, B, A.
enum {
    FORMAT_RGB32 = 4,
    FORMAT_ARGB32 = 5,
    FORMAT_ARGB32_PREMULTIPLIED = 6,
    FORMAT_RGBX8888 = 16,
    FORMAT_RGBA8888 = 17,
    FORMAT_RGBA8888_PREMULTIPLIED = 18
};

static void append_options(DBusMessageIter* args)
{
    DBusMessageIter dict, entry, variant;
    dbus_bool_t yes = 1;
    const char* key = "native-resolution";
    dbus_message_iter_open_container(args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, NULL, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "b", &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &yes);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&dict, &entry);
    dbus_message_iter_close_container(args, &dict);
}

// The unsigned number under key in the reply's a{sv}; 0 if absent.
static uint32_t result_of(DBusMessage* reply, const char* key)
{
    DBusMessageIter args, dict;
    if (!dbus_message_iter_init(reply, &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY)
        return 0;
    dbus_message_iter_recurse(&args, &dict);
    for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
        DBusMessageIter entry, variant;
        const char* name;
        dbus_message_iter_recurse(&dict, &entry);
        dbus_message_iter_get_basic(&entry, &name);
        dbus_message_iter_next(&entry);
        dbus_message_iter_recurse(&entry, &variant);
        if (strcmp(name, key) == 0 && dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_UINT32) {
            uint32_t value;
            dbus_message_iter_get_basic(&variant, &value);
            return value;
        }
    }
    return 0;
}

int main(void)
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get(DBUS_BUS_SESSION, &error);
    if (!bus) {
        fprintf(stderr, "kwin_screenshot: no session bus: %s\n", error.message);
        return 1;
    }
    int ends[2];
    if (pipe(ends) != 0)
        return 1;
    DBusMessage* call = dbus_message_new_method_call("org.kde.KWin", "/org/kde/KWin/ScreenShot2",
                                                     "org.kde.KWin.ScreenShot2", "CaptureActiveScreen");
    DBusMessageIter args;
    dbus_message_iter_init_append(call, &args);
    append_options(&args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_UNIX_FD, &ends[1]);
    DBusPendingCall* pending;
    if (!dbus_connection_send_with_reply(bus, call, &pending, 30000) || !pending)
        return 1;
    dbus_connection_flush(bus);
    // The message holds a copy of the pipe's end; with both closed, kwin's
    // is the last and the read below ends when kwin has written.
    dbus_message_unref(call);
    close(ends[1]);
    size_t size = 0, capacity = 1 << 20;
    unsigned char* data = malloc(capacity);
    for (;;) {
        if (size == capacity && !(data = realloc(data, capacity *= 2)))
            return 1;
        ssize_t got = read(ends[0], data + size, capacity - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        size += (size_t)got;
    }
    dbus_pending_call_block(pending);
    DBusMessage* reply = dbus_pending_call_steal_reply(pending);
    if (!reply || dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
        const char* name = reply ? dbus_message_get_error_name(reply) : "no reply";
        fprintf(stderr, "kwin_screenshot: %s\n", name);
        return reply ? REFUSED : 1;
    }
    uint32_t width = result_of(reply, "width"), height = result_of(reply, "height");
    uint32_t stride = result_of(reply, "stride"), format = result_of(reply, "format");
    if (!width || !height || stride < 4 * width || size < (size_t)stride * height) {
        fprintf(stderr, "kwin_screenshot: %u bytes for %ux%u, stride %u\n", (unsigned)size, width, height, stride);
        return REFUSED;
    }
    int words;
    if (format == FORMAT_RGB32 || format == FORMAT_ARGB32 || format == FORMAT_ARGB32_PREMULTIPLIED)
        words = 1;
    else if (format == FORMAT_RGBX8888 || format == FORMAT_RGBA8888 || format == FORMAT_RGBA8888_PREMULTIPLIED)
        words = 0;
    else {
        fprintf(stderr, "kwin_screenshot: image format %u\n", format);
        return 1;
    }
    printf("P6\n%u %u\n255\n", width, height);
    unsigned char* row = malloc(3 * (size_t)width);
    for (uint32_t y = 0; y < height; y++) {
        const unsigned char* in = data + (size_t)y * stride;
        for (uint32_t x = 0; x < width; x++, in += 4) {
            if (words) {
                uint32_t word;
                memcpy(&word, in, 4);
                row[3 * x] = (unsigned char)(word >> 16);
                row[3 * x + 1] = (unsigned char)(word >> 8);
                row[3 * x + 2] = (unsigned char)word;
            } else
                memcpy(row + 3 * x, in, 3);
        }
        fwrite(row, 3, width, stdout);
    }
    free(row);
    free(data);
    dbus_message_unref(reply);
    dbus_pending_call_unref(pending);
    return fflush(stdout) == 0 ? 0 : 1;
}
