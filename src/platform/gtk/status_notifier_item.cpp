/*
 * Exports a tray icon's object on a D-Bus connection, claims a bus name for it and registers it
 * with the watcher. Registration needs two things that arrive in either order, a usable bus name
 * and a running watcher, so the callback for each sets its flag and calls try_register. The
 * replies are built once from the look given at construction, and those carrying the pixmaps pass
 * through a queue that sends one per connection flush. Pending calls hold a bare pointer to the
 * item, so the destructor cancels them and their callbacks check for cancellation before using it.
 */
#include "platform/gtk/status_notifier_item.h"

#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/gtk/dbus_object.h"
#include "platform/native.h"

namespace kestrelon::platform {

namespace {

// Used both as the bus name to watch and call and as the interface of the registration method.
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
// Watchers look for an item registered by bus name at this path.
constexpr std::string_view default_path = "/StatusNotifierItem";

// A property added here also needs an entry in property_names, or GetAll leaves it out, and a
// branch in new_property unless its value is an empty string.
constexpr const char* interface_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The four trampolines below get the bare item pointer that start passes in, so the destructor
// must end the watch and the name ownership.
void on_name_acquired(GDBusConnection*, const char*, gpointer item) {
    static_cast<StatusNotifierItem*>(item)->name_acquired();
}
void on_name_lost(GDBusConnection*, const char*, gpointer item) {
    static_cast<StatusNotifierItem*>(item)->name_refused();
}
void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer item) {
    static_cast<StatusNotifierItem*>(item)->watcher_appeared();
}
void on_watcher_vanished(GDBusConnection*, const char*, gpointer item) {
    static_cast<StatusNotifierItem*>(item)->watcher_vanished();
}

// A cancelled call's item may be gone already: only an uncancelled reply reaches it.
void on_register_reply(GObject* bus, GAsyncResult* result, gpointer item) {
    GError* error = nullptr;
    // A null reply means error is set, which is why the failure path below reads it without a
    // check.
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (reply != nullptr) {
        g_variant_unref(reply);
        static_cast<StatusNotifierItem*>(item)->registered(true, "");
        return;
    }
    bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_dbus_error_strip_remote_error(error);  // the watcher's own words, without the D-Bus name
    // Copied, because the message is freed with the error before the text is used.
    std::string text = error->message;
    g_error_free(error);
    if (!cancelled) static_cast<StatusNotifierItem*>(item)->registered(false, text);
}

// a(iiay): ARGB32 in network byte order, straight alpha, one entry per size.
GVariant* pixmaps_of(const std::vector<RgbaImage>& images) {
    // Returns a full reference that the caller must release. An empty image list still gives a
    // valid empty array, because the builder is told its type up front.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    for (const RgbaImage& image : images) {
        std::vector<std::uint8_t> argb(image.pixels.size());
        // Moves alpha from last to first: the RGBA bytes 10, 20, 30, 255 become 255, 10, 20, 30.
        // The bound stops before an incomplete last pixel, whose bytes would stay zero.
        for (std::size_t at = 0; at + 3 < image.pixels.size(); at += 4) {
            argb[at] = image.pixels[at + 3];
            argb[at + 1] = image.pixels[at];
            argb[at + 2] = image.pixels[at + 1];
            argb[at + 3] = image.pixels[at + 2];
        }
        // The fixed array copies the bytes, so argb may go out of scope at the end of each turn.
        g_variant_builder_add(&builder, "(ii@ay)", image.width, image.height,
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
    }
    return g_variant_ref_sink(g_variant_builder_end(&builder));
}

// Floating, so the container or the ref_sink that receives it becomes the owner. The element type
// is spelled out because an empty array has no child to take it from.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* properties_interface = "org.freedesktop.DBus.Properties";

// Every property the interface declares, in its order.
constexpr const char* property_names[] = {
    "Category",      "Id",          "Title",           "Status",           "WindowId",
    "IconThemePath", "Menu",        "ItemIsMenu",      "IconName",         "IconPixmap",
    "OverlayIconName", "OverlayIconPixmap", "AttentionIconName", "AttentionIconPixmap", "AttentionMovieName",
    "ToolTip",
};

// A cancelled flush's item may be gone already: only an uncancelled one reaches it.
void on_flushed(GObject* bus, GAsyncResult* result, gpointer item) {
    GError* error = nullptr;
    // The outcome is not examined beyond cancellation: a flush that failed for another reason
    // still reaches flushed, so the queue moves on.
    g_dbus_connection_flush_finish(G_DBUS_CONNECTION(bus), result, &error);
    bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_clear_error(&error);
    if (!cancelled) static_cast<StatusNotifierItem*>(item)->flushed();
}

}  // namespace

// pixmaps_ is built from look_, not from the moved-from parameter, so look_ must stay declared
// before it. Both must be ready before the body runs, as property reads them.
StatusNotifierItem::StatusNotifierItem(Look look, Handlers handlers)
    : look_(std::move(look)), handlers_(std::move(handlers)), pixmaps_(pixmaps_of(look_.images)) {
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
    for (const char* name : property_names) {
        GVariant* value = property(name);
        g_variant_builder_add(&all, "{sv}", name, value);
        // The dictionary entry holds its own reference to the value, so the one from property is
        // released here.
        g_variant_unref(value);
    }
    // Consumes the builder and wraps the dictionary in a one-element tuple, the form in which a
    // method's return values are sent.
    all_properties_ = g_variant_ref_sink(g_variant_new("(a{sv})", &all));
}

StatusNotifierItem::~StatusNotifierItem() {
    cancel_pending();
    if (flushing_ != nullptr) {
        g_cancellable_cancel(flushing_);
        g_clear_object(&flushing_);
    }
    // Each queued call still gets an answer, so its client does not sit until a timeout. Returning
    // the error uses up the invocation, but the stored reply has to be released separately.
    for (const Waiting& waiting : waiting_) {
        g_dbus_method_invocation_return_error(waiting.invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                              "the tray item is gone");
        g_variant_unref(waiting.reply);
    }
    // bus_ is set only once start has registered the object, so an item that never got that far
    // has nothing to undo. The connection is released last because the calls before it depend on
    // it.
    if (bus_ != nullptr) {
        if (watch_ != 0) g_bus_unwatch_name(watch_);
        if (owner_ != 0) g_bus_unown_name(owner_);
        if (registration_ != 0) g_dbus_connection_unregister_object(bus_, registration_);
        g_object_unref(bus_);
    }
    g_variant_unref(all_properties_);
    g_variant_unref(pixmaps_);
}

Result<> StatusNotifierItem::start(GDBusConnection* bus, const std::string& path, int sequence) {
    // The object is exported before the name is claimed or a watcher looked for, so it can already
    // answer when a host hears of it. On failure nothing has been stored yet.
    auto registration = gtk_dbus::register_object<gtk_dbus::Properties::answered_by_object>(bus, path.c_str(),
                                                                                           interface_xml, this);
    if (!registration) return std::unexpected(registration.error());
    bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
    registration_ = *registration;
    path_ = path;
    name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(sequence);
    // Without queueing, a name that is already taken is reported at once through on_name_lost,
    // which lets name_refused fall back to the unique name.
    owner_ = g_bus_own_name_on_connection(bus_, name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name_acquired,
                                          on_name_lost, this, nullptr);
    // GDBus reports the present state first, so held(false) is sent even if no watcher has ever
    // run.
    watch_ = g_bus_watch_name_on_connection(bus_, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                            on_watcher_vanished, this, nullptr);
    return {};
}

void StatusNotifierItem::name_acquired() {
    name_ready_ = true;
    try_register();
}

void StatusNotifierItem::name_refused() {
    if (name_ready_) return;  // only a closed bus takes it away later; the watch says so too
    // Someone holds the name: the connection's own unique name serves as well.
    const char* unique = g_dbus_connection_get_unique_name(bus_);
    // With no unique name there is nothing to register under; name_ready_ stays false and
    // try_register keeps returning early.
    if (unique == nullptr) return;
    name_ = unique;
    name_ready_ = true;
    try_register();
}

void StatusNotifierItem::watcher_appeared() {
    watcher_ = true;
    try_register();
}

void StatusNotifierItem::watcher_vanished() {
    watcher_ = false;
    // Cancelled before reporting, so a late reply from the departed watcher cannot follow
    // held(false) with held(true).
    cancel_pending();
    if (handlers_.held) handlers_.held(false);
}

void StatusNotifierItem::registered(bool accepted, const std::string& error) {
    // Only the latest call gets here, since try_register cancels the previous one before it
    // replaces pending_.
    g_clear_object(&pending_);
    // Said once: a watcher that keeps coming back to refuse the item would fill the log.
    if (!accepted && !refusal_said_) {
        refusal_said_ = true;
        write_stderr_line("kestrelon: warning: the tray watcher did not take the icon: " + error);
    }
    if (handlers_.held) handlers_.held(accepted);
}

// The cancelled call's callback still runs later, but on_register_reply then leaves the item
// alone.
void StatusNotifierItem::cancel_pending() {
    if (pending_ == nullptr) return;
    g_cancellable_cancel(pending_);
    g_clear_object(&pending_);
}

void StatusNotifierItem::try_register() {
    // Whichever of the name and the watcher comes second gets past this check.
    if (!watcher_ || !name_ready_) return;
    cancel_pending();
    pending_ = g_cancellable_new();
    // An item away from the usual path is registered by its path: the watcher then takes
    // the caller's bus name with it.
    std::string service = path_ == default_path ? name_ : path_;
    // At /StatusNotifierItem the argument is the bus name; at /StatusNotifierItem2 it is that
    // path. The -1 selects the default timeout, and a refusal or timeout arrives in
    // on_register_reply as an error.
    g_dbus_connection_call(bus_, watcher_name, "/StatusNotifierWatcher", watcher_name, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", service.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, pending_,
                           on_register_reply, this);
}

void StatusNotifierItem::handle_call(const char* interface, const char* method, GVariant* parameters,
                                     GDBusMethodInvocation* invocation) {
    // Hands the invocation over completely: it must be answered exactly once, so nothing below may
    // run for a property call.
    if (std::string_view(interface) == properties_interface) return answer_properties(method, parameters, invocation);
    std::string_view name = method;
    gint32 x = 0;
    gint32 y = 0;
    // Only these three take two integers. Scroll's arguments are an integer and a string, which
    // this format would not match.
    if (name == "Activate" || name == "SecondaryActivate" || name == "ContextMenu") {
        g_variant_get(parameters, "(ii)", &x, &y);
    }
    // Answered before acting: the host should not wait for the window or the menu.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (name == "Activate") {
        if (handlers_.activate) handlers_.activate();
    } else if (name == "SecondaryActivate") {
        if (handlers_.secondary_activate) handlers_.secondary_activate();
    } else if (name == "ContextMenu") {
        if (handlers_.context_menu) handlers_.context_menu(x, y);
    }
    // Scroll does nothing.
}

// GDBus has checked the interface and, for Get, that the property exists; it refuses Set
// of a read-only property itself.
void StatusNotifierItem::answer_properties(const char* method, GVariant* parameters,
                                           GDBusMethodInvocation* invocation) {
    std::string_view name = method;
    // answer_in_turn releases the reply it is given, so it gets an extra reference and the cached
    // answer survives.
    if (name == "GetAll") return answer_in_turn(invocation, g_variant_ref(all_properties_));
    if (name == "Get") {
        const char* property_name = nullptr;
        // The &s form borrows the string from parameters, which belong to the invocation, so
        // property_name must not be read after the call is answered.
        g_variant_get(parameters, "(&s&s)", nullptr, &property_name);
        GVariant* value = property(property_name);
        GVariant* reply = g_variant_ref_sink(g_variant_new("(v)", value));
        g_variant_unref(value);
        // Only the pixmaps are large enough to be worth waiting for their turn.
        if (std::string_view(property_name) == "IconPixmap") return answer_in_turn(invocation, reply);
        // The reply is no longer floating, so sending it does not take over this reference; it is
        // dropped on the next line.
        g_dbus_method_invocation_return_value(invocation, reply);
        g_variant_unref(reply);
        return;
    }
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY,
                                          "the tray item's properties cannot be set");
}

// Takes over both the invocation and the reference to reply, on the refusal path too. With one
// answer being flushed, 16 more may wait, so of 18 calls arriving together the last is refused.
void StatusNotifierItem::answer_in_turn(GDBusMethodInvocation* invocation, GVariant* reply) {
    if (waiting_.size() >= max_waiting_answers) {
        g_variant_unref(reply);
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_LIMITS_EXCEEDED,
                                              "too many calls for the icon at once; ask again later");
        return;
    }
    waiting_.push_back({invocation, reply});
    send_next_answer();
}

void StatusNotifierItem::send_next_answer() {
    // A non-null flushing_ marks an answer still being written. Returning here loses nothing,
    // because flushed calls this again.
    if (flushing_ != nullptr || waiting_.empty()) return;
    Waiting next = waiting_.front();
    waiting_.pop_front();
    g_dbus_method_invocation_return_value(next.invocation, next.reply);
    g_variant_unref(next.reply);
    flushing_ = g_cancellable_new();
    g_dbus_connection_flush(bus_, flushing_, on_flushed, this);
}

void StatusNotifierItem::flushed() {
    // Must be cleared first, or send_next_answer would take the finished flush for a running one
    // and the queue would stall.
    g_clear_object(&flushing_);
    send_next_answer();
}

// A reference of the caller's own (never floating).
GVariant* StatusNotifierItem::property(std::string_view property) const {
    // Shares the one prebuilt array instead of converting the images again for each request.
    if (property == "IconPixmap") return g_variant_ref(pixmaps_);
    return g_variant_ref_sink(new_property(property));
}

GVariant* StatusNotifierItem::new_property(std::string_view property) const {
    if (property == "Category") return g_variant_new_string("ApplicationStatus");
    if (property == "Id") return g_variant_new_string(look_.id.c_str());
    if (property == "Title") return g_variant_new_string(look_.title.c_str());
    if (property == "Status") return g_variant_new_string("Active");
    if (property == "WindowId") return g_variant_new_int32(0);
    // The constructor builds all properties, so menu_path must already be a valid object path when
    // the item is created.
    if (property == "Menu") return g_variant_new_object_path(look_.menu_path.c_str());
    if (property == "ItemIsMenu") return g_variant_new_boolean(look_.item_is_menu ? TRUE : FALSE);
    if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return no_pixmaps();
    if (property == "ToolTip") {
        // The fields are icon name, icon pixmaps, title and text; the tooltip goes in as the title
        // and the text stays empty.
        return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), look_.tooltip.c_str(), "");
    }
    // IconThemePath, IconName, OverlayIconName, AttentionIconName, AttentionMovieName:
    // the image travels as pixmaps, so no names.
    return g_variant_new_string("");
}

}  // namespace kestrelon::platform
