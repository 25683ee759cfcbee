/*
 * Serves a one-level tray menu to a panel over D-Bus. Id 0 is the root and an entry at position p
 * has the id p + 1, so code going from an id to an entry subtracts one. Once export_on has
 * registered the object, handle_call answers a request by building its reply from entries_ through
 * layout_node and properties_of. Clicks take a longer way: they are collected by click and reach
 * the on_click_ callback later, from an idle source that runs act_on_clicks. Changes in the other
 * direction start at set_checked, which updates the entry and then signals it on the bus.
 */
#include "platform/gtk/dbus_menu.h"

#include <string_view>
#include <utility>

#include "platform/gtk/dbus_object.h"

namespace kestrelon::platform {

namespace {

// The argument types declared here have to agree with the format strings in handle_call, both
// those that unpack parameters and those that build replies: a mismatched g_variant_get would
// write through pointers of the wrong type.
constexpr const char* interface_xml = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u"/>
      <arg name="parent" type="i"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg name="id" type="i"/>
      <arg name="timestamp" type="u"/>
    </signal>
  </interface>
</node>)xml";

// The properties an entry may have; a request's names come down to a set of these, so
// answering costs the same however many names it lists.
namespace bit {
constexpr unsigned children_display = 1u << 0;
constexpr unsigned type = 1u << 1;
constexpr unsigned label = 1u << 2;
constexpr unsigned enabled = 1u << 3;
constexpr unsigned visible = 1u << 4;
constexpr unsigned toggle_type = 1u << 5;
constexpr unsigned toggle_state = 1u << 6;
}  // namespace bit
// 1u << 7 is 128, so this is 127: bits 0 to 6 set. A new property needs its own bit, a larger
// shift here and a row in property_names; without the row it could be neither asked for nor named
// in an answer.
constexpr unsigned all_properties = (1u << 7) - 1;

struct PropertyName {
    const char* name;
    unsigned bit;
};
// Read in both directions: wanted_properties turns names into bits, name_of turns a bit back into
// the name sent in the reply.
constexpr PropertyName property_names[] = {
    {"children-display", bit::children_display}, {"type", bit::type},
    {"label", bit::label},                       {"enabled", bit::enabled},
    {"visible", bit::visible},                   {"toggle-type", bit::toggle_type},
    {"toggle-state", bit::toggle_state},
};

// Expects exactly one bit. A combination such as label | enabled equals no row and gives the empty
// string.
const char* name_of(unsigned property) {
    for (const auto& each : property_names) {
        if (each.bit == property) return each.name;
    }
    return "";
}

// The set `names` asks for: none listed asks for every property; names we do not have
// ask for nothing.
unsigned wanted_properties(GVariant* names) {
    if (names == nullptr || g_variant_n_children(names) == 0) return all_properties;
    unsigned wanted = 0;
    GVariantIter iter;
    g_variant_iter_init(&iter, names);
    const char* each = nullptr;
    // "&s" borrows the text from `names`, so there is nothing to free and `each` must not outlive
    // it.
    while (g_variant_iter_next(&iter, "&s", &each)) {
        for (const auto& known : property_names) {
            // Repeated names set the same bit again. For example "label", "enabled", "label" and a
            // name not in the table give 4 | 8 = 12.
            if (std::string_view(each) == known.name) wanted |= known.bit;
        }
    }
    return wanted;
}

// Refuses a request that lists more than `bound` of `what`; true when it was refused.
bool over_bound(GDBusMethodInvocation* invocation, GVariant* list, std::size_t bound, const char* what) {
    if (g_variant_n_children(list) <= bound) return false;
    // Returning an error uses up the invocation, so a caller that gets true must not answer the
    // call again.
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_LIMITS_EXCEEDED,
                                          "at most %zu %s in one call", bound, what);
    return true;
}

// Answers the call with an error, which finishes the invocation: callers have to leave without
// sending another reply.
void unknown_item(GDBusMethodInvocation* invocation, int id) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "no menu item with the id %d", id);
}

}  // namespace

// clicked_ holds one flag per entry and takes its size from the member entries_, because the
// parameter has already been moved from. That relies on entries_ being declared before clicked_,
// as members are initialised in declaration order.
DbusMenu::DbusMenu(std::vector<TrayMenuEntry> entries, std::function<void(std::size_t)> on_click)
    : entries_(std::move(entries)), on_click_(std::move(on_click)), clicked_(entries_.size(), false) {}

DbusMenu::~DbusMenu() {
    // The idle source holds a bare pointer to this object, so a pending one must go before the
    // object does; clicks still waiting are dropped with it.
    if (clicks_source_ != 0) g_source_remove(clicks_source_);
    if (bus_ == nullptr) return;
    // Unregistering needs the connection, so it comes before our reference to the bus is given up.
    if (registration_ != 0) g_dbus_connection_unregister_object(bus_, registration_);
    g_object_unref(bus_);
}

Result<> DbusMenu::export_on(GDBusConnection* bus, const char* path) {
    auto registration = gtk_dbus::register_object(bus, path, interface_xml, this);
    // The members are set only after a successful registration, so a failure leaves bus_ null and
    // registration_ as it was, and the destructor has nothing to undo.
    if (!registration) return std::unexpected(registration.error());
    // Takes a reference of its own, since the destructor and set_checked use the connection long
    // after this call.
    bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
    registration_ = *registration;
    path_ = path;
    return {};
}

// The range checks come before the lookup: id 0 is the root, which has no entry, and would turn
// into a huge index once one is subtracted.
bool DbusMenu::clickable(int id) const {
    if (id < 1 || !known(id)) return false;
    const TrayMenuEntry& entry = entries_[static_cast<std::size_t>(id) - 1];
    return entry.kind != TrayMenuEntry::Kind::separator && entry.enabled;
}

// `id` must already have passed known(). The result is a floating reference, which the caller
// either hands to another GVariant builder or constructor, or sinks itself as GetProperty does.
// Properties that do not apply to an item are left out even when wanted: a separator has only
// "type", and only check entries have the toggle pair.
GVariant* DbusMenu::properties_of(int id, unsigned wanted) const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    // Only what is asked for is made at all.
    auto add = [&](unsigned property, auto&& make) {
        // make() runs only when its bit is wanted, and the builder takes over the floating value
        // it returns.
        if ((wanted & property) != 0) g_variant_builder_add(&builder, "{sv}", name_of(property), make());
    };
    // The root has to return here, before the entry lookup below subtracts one from the id.
    if (id == 0) {
        add(bit::children_display, [] { return g_variant_new_string("submenu"); });
        return g_variant_builder_end(&builder);
    }
    const TrayMenuEntry& entry = entries_[static_cast<std::size_t>(id) - 1];
    if (entry.kind == TrayMenuEntry::Kind::separator) {
        add(bit::type, [] { return g_variant_new_string("separator"); });
        return g_variant_builder_end(&builder);
    }
    add(bit::label, [&] { return g_variant_new_string(entry.label.c_str()); });
    add(bit::enabled, [&] { return g_variant_new_boolean(entry.enabled ? TRUE : FALSE); });
    add(bit::visible, [] { return g_variant_new_boolean(TRUE); });
    if (entry.kind == TrayMenuEntry::Kind::check) {
        add(bit::toggle_type, [] { return g_variant_new_string("checkmark"); });
        add(bit::toggle_state, [&] { return g_variant_new_int32(entry.checked ? 1 : 0); });
    }
    return g_variant_builder_end(&builder);
}

// Recursion goes one level at most, because only id 0 gets children. With two entries and a depth
// of 1, the root gets nodes 1 and 2, built with depth 0. A depth of -1 reaches them as -2, which
// does no harm, as entry nodes never act on their depth.
GVariant* DbusMenu::layout_node(int id, int depth, unsigned wanted) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    // A depth of -1 asks for the whole tree, 0 for the node alone.
    if (id == 0 && depth != 0) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            g_variant_builder_add(&children, "v", layout_node(static_cast<int>(i) + 1, depth - 1, wanted));
        }
    }
    // "@a{sv}" takes the finished dictionary as it is, while "av" takes the builder and ends it,
    // so `children` needs no clearing.
    return g_variant_new("(i@a{sv}av)", id, properties_of(id, wanted), &children);
}

// Callers pass only ids that clickable() accepted, since the position is used as an index
// unchecked. A second click on an entry is dropped until act_on_clicks has run, and the order of
// first clicks is kept: ids 3, 1, 3 queue positions 2, 0.
void DbusMenu::click(int id) {
    auto position = static_cast<std::size_t>(id) - 1;
    if (clicked_[position]) return;
    clicked_[position] = true;
    click_order_.push_back(position);
    // One pending source serves the whole batch; later clicks only join click_order_.
    if (clicks_source_ == 0) {
        // Below the priority GDBus delivers calls at: every call already queued is seen
        // before any click is acted on, so a burst of them is one click.
        clicks_source_ = g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer menu) -> gboolean {
                static_cast<DbusMenu*>(menu)->act_on_clicks();
                // The source ends after one run. act_on_clicks has already set clicks_source_ to
                // 0, so the destructor will not try to remove a source that is gone.
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }
}

void DbusMenu::act_on_clicks() {
    // The state is reset before any callback runs. A click that arrives during a callback, say
    // from a nested main loop, then schedules a new source and goes into the emptied click_order_,
    // without disturbing the vector being walked.
    clicks_source_ = 0;
    std::vector<std::size_t> order;
    order.swap(click_order_);
    clicked_.assign(entries_.size(), false);
    for (std::size_t position : order) {
        if (on_click_) on_click_(position);
    }
}

// Each branch must answer the invocation exactly once, and a refusal by over_bound or unknown_item
// counts as that answer. Values unpacked with "@" or "v" are references to release here; "&s"
// strings belong to `parameters` and are not freed.
void DbusMenu::handle_call(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    std::string_view name = method;
    if (name == "GetLayout") {
        gint32 parent = 0;
        gint32 depth = 0;
        GVariant* names = nullptr;
        g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
        if (!known(parent)) {
            unknown_item(invocation, parent);
        } else if (!over_bound(invocation, names, max_names_per_call, "property names")) {
            g_dbus_method_invocation_return_value(
                invocation,
                g_variant_new("(u@(ia{sv}av))", revision_, layout_node(parent, depth, wanted_properties(names))));
        }
        // Reached after a refusal as well as after a reply, so the names are released on every
        // path of this branch.
        g_variant_unref(names);
    } else if (name == "GetGroupProperties") {
        GVariant* ids = nullptr;
        GVariant* names = nullptr;
        g_variant_get(parameters, "(@ai@as)", &ids, &names);
        // The && stops at the first refusal, so a request over both bounds still gets only one
        // error.
        if (!over_bound(invocation, ids, max_ids_per_call, "ids") &&
            !over_bound(invocation, names, max_names_per_call, "property names")) {
            unsigned wanted = wanted_properties(names);
            GVariantBuilder found;
            g_variant_builder_init(&found, G_VARIANT_TYPE("a(ia{sv})"));
            std::size_t count = g_variant_n_children(ids);
            // Each item once, however often it is asked for; no ids asks for every item.
            std::vector<bool> answered(entries_.size() + 1, false);
            // With no ids listed the loop counter itself serves as the id, and the extra one makes
            // room for the root: three entries give ids 0 to 3.
            std::size_t total = count == 0 ? entries_.size() + 1 : count;
            for (std::size_t i = 0; i < total; ++i) {
                gint32 id = static_cast<gint32>(i);
                if (count != 0) g_variant_get_child(ids, i, "i", &id);
                // known() has to come first, as it keeps the id within `answered`. Unknown ids are
                // skipped without an error: with three entries, the ids 2, 2, 9 yield a single
                // record, for 2.
                if (!known(id) || answered[static_cast<std::size_t>(id)]) continue;
                answered[static_cast<std::size_t>(id)] = true;
                g_variant_builder_add(&found, "(i@a{sv})", id, properties_of(id, wanted));
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &found));
        }
        g_variant_unref(ids);
        g_variant_unref(names);
    } else if (name == "GetProperty") {
        gint32 id = 0;
        const char* property_name = nullptr;
        g_variant_get(parameters, "(i&s)", &id, &property_name);
        if (!known(id)) return unknown_item(invocation, id);
        // Sinking the floating reference makes it ours, so the unref below frees the dictionary.
        // The looked-up value carries its own reference and outlives it.
        GVariant* all = g_variant_ref_sink(properties_of(id, all_properties));
        GVariant* value = g_variant_lookup_value(all, property_name, nullptr);
        g_variant_unref(all);
        // Covers names nobody knows as well as properties this item lacks, such as "label" on a
        // separator.
        if (value == nullptr) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                  "menu item %d has no property \"%s\"", id, property_name);
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
        g_variant_unref(value);
    } else if (name == "Event") {
        gint32 id = 0;
        const char* event = nullptr;
        GVariant* data = nullptr;
        guint32 timestamp = 0;
        g_variant_get(parameters, "(i&svu)", &id, &event, &data, &timestamp);
        // clickable() checks the id itself, so this may run before the unknown id is refused
        // below. Other events, and clicks on separators or disabled entries, get a normal empty
        // reply and do nothing.
        bool clicked = std::string_view(event) == "clicked" && clickable(id);
        // The event's data is not used, but "v" handed us a reference, which must be dropped
        // before the early return.
        g_variant_unref(data);
        if (!known(id)) return unknown_item(invocation, id);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (clicked) click(id);
    } else if (name == "EventGroup") {
        GVariant* events = nullptr;
        g_variant_get(parameters, "(@a(isvu))", &events);
        if (!over_bound(invocation, events, max_events_per_call, "events")) {
            GVariantBuilder errors;
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            std::vector<int> clicks;
            GVariantIter iter;
            g_variant_iter_init(&iter, events);
            gint32 id = 0;
            const char* event = nullptr;
            GVariant* data = nullptr;
            guint32 timestamp = 0;
            while (g_variant_iter_next(&iter, "(i&svu)", &id, &event, &data, &timestamp)) {
                // g_variant_iter_next returns a new reference for `data` on each round and does
                // not release the previous one.
                g_variant_unref(data);
                if (!known(id)) {
                    // An unknown id is only reported; the other events in the group still count.
                    g_variant_builder_add(&errors, "i", id);
                } else if (std::string_view(event) == "clicked" && clickable(id)) {
                    clicks.push_back(id);
                }
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
            // Clicks are queued after the reply, in the order of the group; click() drops the
            // repeats.
            for (int clicked : clicks) click(clicked);
        }
        g_variant_unref(events);
    } else if (name == "AboutToShow") {
        gint32 id = 0;
        g_variant_get(parameters, "(i)", &id);
        if (!known(id)) return unknown_item(invocation, id);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));  // nothing to refresh
    } else if (name == "AboutToShowGroup") {
        GVariant* ids = nullptr;
        g_variant_get(parameters, "(@ai)", &ids);
        if (!over_bound(invocation, ids, max_ids_per_call, "ids")) {
            GVariantBuilder errors;
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            for (std::size_t i = 0; i < g_variant_n_children(ids); ++i) {
                gint32 id = 0;
                g_variant_get_child(ids, i, "i", &id);
                if (!known(id)) g_variant_builder_add(&errors, "i", id);
            }
            // The first list stays empty, as no item needs an update; an empty array must be given
            // its element type explicitly.
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@aiai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0), &errors));
        }
        g_variant_unref(ids);
    } else {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "no method \"%s\"", method);
    }
}

// Returns null for a name that is not one of the four properties declared in interface_xml.
GVariant* DbusMenu::property(const char* name) {
    std::string_view property = name;
    if (property == "Version") return g_variant_new_uint32(3);
    if (property == "TextDirection") return g_variant_new_string("ltr");
    if (property == "Status") return g_variant_new_string("normal");
    if (property == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    return nullptr;
}

// `position` counts from zero, unlike the ids on the bus: position 0 is announced as id 1. A
// position past the end is ignored.
void DbusMenu::set_checked(std::size_t position, bool checked) {
    if (position >= entries_.size()) return;
    entries_[position].checked = checked;
    // Before the export there is no connection to signal on; the stored state is enough, because
    // later replies are built from entries_.
    if (registration_ == 0) return;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a(ia{sv})"));
    GVariantBuilder values;
    g_variant_builder_init(&values, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&values, "{sv}", "toggle-state", g_variant_new_int32(checked ? 1 : 0));
    g_variant_builder_add(&changed, "(ia{sv})", static_cast<gint32>(position) + 1, &values);
    // No destination is named, so the signal is a broadcast. Only the changed property is sent,
    // along with an empty list of removed ones, and a failure to emit is not reported.
    g_dbus_connection_emit_signal(bus_, nullptr, path_.c_str(), "com.canonical.dbusmenu", "ItemsPropertiesUpdated",
                                  g_variant_new("(a(ia{sv})@a(ias))", &changed, g_variant_new_array(G_VARIANT_TYPE("(ias)"), nullptr, 0)), nullptr);
}

}  // namespace kestrelon::platform
