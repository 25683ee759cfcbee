// A private D-Bus of the test's own with two connections to it, the server side where
// the object under test is exported and a client that calls it the way hosts do.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

namespace kestrelon::testing {

class PrivateBus {
public:
    PrivateBus() {
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
        server = connect(g_test_dbus_get_bus_address(bus_));
        client = connect(g_test_dbus_get_bus_address(bus_));
    }

    ~PrivateBus() {
        if (client != nullptr) g_object_unref(client);
        if (server != nullptr) g_object_unref(server);
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }

    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // The reply as GVariant text, or "error: " and the message. The object answers on
    // this thread's main context, so the call is made asynchronously and the loop run.
    std::string call(const char* path, const char* interface, const char* method, GVariant* parameters) {
        struct Pending {
            GMainLoop* loop;
            std::string text;
        } pending{g_main_loop_new(nullptr, FALSE), {}};
        g_dbus_connection_call(
            client, g_dbus_connection_get_unique_name(server), path, interface, method, parameters, nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* pending = static_cast<Pending*>(data);
                pending->text = reply_text(G_DBUS_CONNECTION(source), result);
                g_main_loop_quit(pending->loop);
            },
            &pending);
        g_main_loop_run(pending.loop);
        g_main_loop_unref(pending.loop);
        // Signals sent before the reply arrive before it too; let them be dispatched.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return pending.text;
    }

    // What call() gives for one finished call.
    static std::string reply_text(GDBusConnection* connection, GAsyncResult* result) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(connection, result, &error);
        if (reply == nullptr) {
            g_dbus_error_strip_remote_error(error);
            std::string text = std::string("error: ") + error->message;
            g_error_free(error);
            return text;
        }
        gchar* printed = g_variant_print(reply, FALSE);
        std::string text = printed;
        g_free(printed);
        g_variant_unref(reply);
        return text;
    }

    GDBusConnection* server = nullptr;
    GDBusConnection* client = nullptr;

private:
    static GDBusConnection* connect(const char* address) {
        return g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }

    GTestDBus* bus_ = nullptr;
};

}  // namespace kestrelon::testing
