// Exporting one object on a D-Bus connection, for the tray's item and its menu: the
// interface from its introspection XML, the calls and property reads handed to the
// object's handle_call and property.
#pragma once

#include <gio/gio.h>

#include <string>

#include "support/result.h"

namespace kestrelon::platform::gtk_dbus {

// GError's message, the error freed.
inline std::string take_message(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return text;
}

template <class Object>
const GDBusInterfaceVTable* vtable_of() {
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer object) {
            static_cast<Object*>(object)->handle_call(method, parameters, invocation);
        },
        [](GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
           gpointer object) -> GVariant* { return static_cast<Object*>(object)->property(name); },
        nullptr,
        {}};
    return &vtable;
}

// Registers `object` at `path` with the one interface `interface_xml` describes; the
// registration's id, for g_dbus_connection_unregister_object.
template <class Object>
Result<guint> register_object(GDBusConnection* bus, const char* path, const char* interface_xml, Object* object) {
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, &error);
    if (node == nullptr) return fail(take_message(error));
    guint registration = g_dbus_connection_register_object(bus, path, node->interfaces[0], vtable_of<Object>(),
                                                            object, nullptr, &error);
    g_dbus_node_info_unref(node);
    if (registration == 0) return fail(take_message(error));
    return registration;
}

}  // namespace kestrelon::platform::gtk_dbus
