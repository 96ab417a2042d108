// screensaver_service.c - the desktop's screensaver service as a test plays
// it: owns org.freedesktop.ScreenSaver on the session bus and answers its
// Inhibit (with cookie 7) and UnInhibit, writing one line per call to
// standard output as it comes:
//
//     ready                       once the name is owned
//     Inhibit APPLICATION REASON
//     UnInhibit COOKIE
//
// Runs until killed or the bus goes.
#include <dbus/dbus.h>
#include <stdio.h>
#include <string.h>

enum { COOKIE = 7 };

static const char* const name = "org.freedesktop.ScreenSaver";

int main(void)
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get(DBUS_BUS_SESSION, &error);
    if (!bus) {
        fprintf(stderr, "screensaver_service: no session bus: %s\n", error.message);
        return 1;
    }
    if (dbus_bus_request_name(bus, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        fprintf(stderr, "screensaver_service: %s not owned\n", name);
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    while (dbus_connection_read_write(bus, -1)) {
        DBusMessage* call;
        while ((call = dbus_connection_pop_message(bus))) {
            DBusMessage* reply = NULL;
            if (dbus_message_is_method_call(call, name, "Inhibit")) {
                const char* application = "";
                const char* reason = "";
                dbus_message_get_args(call, NULL, DBUS_TYPE_STRING, &application, DBUS_TYPE_STRING, &reason,
                                      DBUS_TYPE_INVALID);
                printf("Inhibit %s %s\n", application, reason);
                dbus_uint32_t cookie = COOKIE;
                reply = dbus_message_new_method_return(call);
                dbus_message_append_args(reply, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
            } else if (dbus_message_is_method_call(call, name, "UnInhibit")) {
                dbus_uint32_t cookie = 0;
                dbus_message_get_args(call, NULL, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
                printf("UnInhibit %u\n", cookie);
                reply = dbus_message_new_method_return(call);
            } else if (dbus_message_get_type(call) == DBUS_MESSAGE_TYPE_METHOD_CALL && !dbus_message_get_no_reply(call))
                reply = dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "not a screensaver call");
            fflush(stdout);
            if (reply) {
                dbus_connection_send(bus, reply, NULL);
                dbus_message_unref(reply);
            }
            dbus_message_unref(call);
        }
    }
    return 0;
}
