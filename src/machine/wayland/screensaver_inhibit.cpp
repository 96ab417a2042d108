// screensaver_inhibit.cpp - Inhibit and UnInhibit over libdbus, loaded at
// run time (a start that never needs it pays nothing for it).
#include "machine/wayland/screensaver_inhibit.h"

#include <cstdio>
#include <cstdlib>

#include <dbus/dbus.h>
#include <dlfcn.h>
#include <unistd.h>

namespace {

// How long the service may take to answer: the animation waits meanwhile.
const int answer_ms = 250;

const char* const service = "org.freedesktop.ScreenSaver";
const char* const path = "/org/freedesktop/ScreenSaver";

// The types come from the libdbus header by decltype, so calls are checked at compile time though
// nothing is linked. The pointers may be called only while library is not null.
struct Bus {
    void* library;
    decltype(&dbus_error_init) error_init;
    decltype(&dbus_error_free) error_free;
    decltype(&dbus_bus_get_private) get_private;
    decltype(&dbus_connection_set_exit_on_disconnect) set_exit_on_disconnect;
    decltype(&dbus_message_new_method_call) new_method_call;
    decltype(&dbus_message_append_args) append_args;
    decltype(&dbus_connection_send_with_reply_and_block) send_and_wait;
    decltype(&dbus_message_get_args) get_args;
    decltype(&dbus_message_unref) message_unref;
    decltype(&dbus_connection_close) close;
    decltype(&dbus_connection_unref) connection_unref;
};

Bus bus;
// Not null from a successful inhibit_screensaver until release_screensaver; cookie has a meaning
// only during that time.
DBusConnection* connection;
dbus_uint32_t cookie;

template <typename F>
bool load(F& function, const char* name)
{
    // F is deduced from the member passed in, so the cast is right only if name is that same
    // function's.
    function = reinterpret_cast<F>(dlsym(bus.library, name));
    return function != nullptr;
}

bool load_library()
{
    if (bus.library)
        return true;
    bus.library = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!bus.library)
        return false;
    if (load(bus.error_init, "dbus_error_init") && load(bus.error_free, "dbus_error_free") &&
        load(bus.get_private, "dbus_bus_get_private") &&
        load(bus.set_exit_on_disconnect, "dbus_connection_set_exit_on_disconnect") &&
        load(bus.new_method_call, "dbus_message_new_method_call") &&
        load(bus.append_args, "dbus_message_append_args") &&
        load(bus.send_and_wait, "dbus_connection_send_with_reply_and_block") &&
        load(bus.get_args, "dbus_message_get_args") && load(bus.message_unref, "dbus_message_unref") &&
        load(bus.close, "dbus_connection_close") && load(bus.connection_unref, "dbus_connection_unref"))
        return true;
    // One missing symbol gives up the whole library: with library null again, a later call starts
    // over instead of using a half-filled table.
    dlclose(bus.library);
    bus.library = nullptr;
    return false;
}

// Where libdbus would start a bus of its own (autolaunch) rather than
// find one, there is none to ask.
bool session_has_bus()
{
    // A variable that is set decides alone: an empty one means no bus, and the runtime directory
    // is not tried.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return *address != '\0';
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    char socket[256];
    int length = std::snprintf(socket, sizeof socket, "%s/bus", runtime);
    // snprintf returns the length the whole path needs, so 256 or more means it was cut short and
    // is refused.
    return length > 0 && length < static_cast<int>(sizeof socket) && access(socket, F_OK) == 0;
}

void disconnect()
{
    if (!connection)
        return;
    // libdbus wants a private connection closed before its last reference is dropped.
    bus.close(connection);
    bus.connection_unref(connection);
    connection = nullptr;
}

}  // namespace

bool inhibit_screensaver(const char* application, const char* reason)
{
    // While one inhibition is held, a second call returns false and leaves the first as it is.
    if (connection || !session_has_bus() || !load_library())
        return false;
    DBusError error;
    bus.error_init(&error);
    // Private, so that disconnect can close it without touching a connection shared within the
    // process.
    connection = bus.get_private(DBUS_BUS_SESSION, &error);
    bus.error_free(&error);
    if (!connection)
        return false;
    bus.set_exit_on_disconnect(connection, false);  // a bus that goes is no reason to end
    DBusMessage* call = bus.new_method_call(service, path, service, "Inhibit");
    DBusMessage* answer = nullptr;
    if (call && bus.append_args(call, DBUS_TYPE_STRING, &application, DBUS_TYPE_STRING, &reason, DBUS_TYPE_INVALID)) {
        bus.error_init(&error);
        // Blocks for up to answer_ms; a timeout or an error reply gives null, which leaves taken
        // false.
        answer = bus.send_and_wait(connection, call, answer_ms, &error);
        bus.error_free(&error);
    }
    if (call)
        bus.message_unref(call);
    bool taken = false;
    if (answer) {
        bus.error_init(&error);
        taken = bus.get_args(answer, &error, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
        bus.error_free(&error);
        bus.message_unref(answer);
    }
    // Without a cookie there is nothing to release, so the connection goes too; on success it
    // stays open for UnInhibit.
    if (!taken)
        disconnect();
    return taken;
}

void release_screensaver()
{
    if (!connection)
        return;
    DBusMessage* call = bus.new_method_call(service, path, service, "UnInhibit");
    if (call && bus.append_args(call, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID)) {
        DBusError error;
        bus.error_init(&error);
        // The answer's content is not used, but waiting for it gets the call sent before
        // disconnect closes the connection.
        DBusMessage* answer = bus.send_and_wait(connection, call, answer_ms, &error);
        bus.error_free(&error);
        if (answer)
            bus.message_unref(answer);
    }
    if (call)
        bus.message_unref(call);
    // Done even when the call failed, so that inhibit_screensaver can be used again.
    disconnect();
}
