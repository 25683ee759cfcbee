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

// For an object that answers org.freedesktop.DBus.Properties itself: with no property
// getter GDBus hands Get and GetAll, checked against the interface, to the method
// handler, which gets the interface's name to tell them apart.
template <class Object>
const GDBusInterfaceVTable* calls_only_vtable_of() {
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char*, const char*, const char* interface, const char* method,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer object) {
            static_cast<Object*>(object)->handle_call(interface, method, parameters, invocation);
        },
        nullptr,
        nullptr,
        {}};
    return &vtable;
}

// How an object's properties are read: by GDBus through `property`, or by the object's
// own handle_call (calls_only_vtable_of).
enum class Properties { read_by_gdbus, answered_by_object };

// Registers `object` at `path` with the one interface `interface_xml` describes; the
// registration's id, for g_dbus_connection_unregister_object.
template <Properties how = Properties::read_by_gdbus, class Object>
Result<guint> register_object(GDBusConnection* bus, const char* path, const char* interface_xml, Object* object) {
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, &error);
    if (node == nullptr) return fail(take_message(error));
    const GDBusInterfaceVTable* vtable = nullptr;
    if constexpr (how == Properties::read_by_gdbus) {
        vtable = vtable_of<Object>();
    } else {
        vtable = calls_only_vtable_of<Object>();
    }
    guint registration =
        g_dbus_connection_register_object(bus, path, node->interfaces[0], vtable, object, nullptr, &error);
    g_dbus_node_info_unref(node);
    if (registration == 0) return fail(take_message(error));
    return registration;
}

}  // namespace kestrelon::platform::gtk_dbus
