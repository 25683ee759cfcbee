// The exported tray menu, called the way hosts call it, over a private bus of its own.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/dbus_menu.h"
#include "unit/private_bus.h"

namespace kestrelon::platform {
namespace {

using Entry = TrayMenuEntry;

// Ids on the bus are positions in this table plus one, with id 0 for the root, so "quit" at
// position 4 answers as id 5. Reordering or inserting an entry shifts the ids and click positions
// written into the tests below. "update" is the disabled entry and "tray" the checked one; the
// tests rely on both.
const std::vector<Entry> entries = {
    {Entry::Kind::item, "open", "Open", true, false},
    {Entry::Kind::check, "tray", "Close to tray", true, true},
    {Entry::Kind::item, "update", "Check for updates", false, false},
    {Entry::Kind::separator, "", "", true, false},
    {Entry::Kind::item, "quit", "Quit", true, false},
};

// Exports a fresh menu on the server connection for each test and talks to it from the client
// connection, so calls and signals really cross the bus. Clicks come back through the menu's
// callback, signals through the client's subscription.
class DbusMenuTest : public ::testing::Test {
protected:
    // The connections are asserted first because a fatal failure here makes GoogleTest skip the
    // test body, which would otherwise use a menu that was never exported.
    void SetUp() override {
        ASSERT_NE(bus_.server, nullptr);
        ASSERT_NE(bus_.client, nullptr);
        menu_ = std::make_unique<DbusMenu>(entries, [this](std::size_t position) { clicks.push_back(position); });
        auto exported = menu_->export_on(bus_.server, "/Menu");
        ASSERT_TRUE(exported) << exported.error().text;
        // The null sender, member and first argument match anything, so every signal of this
        // interface on /Menu is recorded, including ones a test does not expect.
        g_dbus_connection_signal_subscribe(bus_.client, nullptr, "com.canonical.dbusmenu", nullptr, "/Menu", nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    }

    // bus_ is declared last and therefore destroyed first. Resetting the menu here makes it go
    // while the connection it was exported on still exists.
    void TearDown() override { menu_.reset(); }

    std::string call(const char* method, GVariant* parameters, const char* interface = "com.canonical.dbusmenu") {
        return bus_.call("/Menu", interface, method, parameters);
    }

    // Static because GDBus takes a plain C callback; the fixture arrives as the user data.
    // g_variant_print returns an allocated string, which has to be released with g_free.
    static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* name,
                          GVariant* parameters, gpointer self) {
        gchar* text = g_variant_print(parameters, FALSE);
        static_cast<DbusMenuTest*>(self)->signals.push_back(std::string(name) + " " + text);
        g_free(text);
    }

    // Zero-based positions in the entry table, not bus ids: a click on id 2 is recorded as 1.
    std::vector<std::size_t> clicks;
    // Each signal as its name, a space and its printed parameters, in order of arrival.
    std::vector<std::string> signals;
    std::unique_ptr<DbusMenu> menu_;

private:
    testing::PrivateBus bus_;
};

TEST_F(DbusMenuTest, LayoutAtEachDepthAndWithChosenProperties) {
    struct Case {
        int parent, depth;
        std::vector<const char*> names;
        std::string expected;
    };
    // Depth 0 leaves the children out and -1 gives the whole tree. An empty name list asks for all
    // properties, while a named property the item lacks is simply omitted, which is why the root
    // and the separator show empty dictionaries in the second case. Ids 6 and -1 lie just outside
    // the range 0 to 5.
    const Case cases[] = {
        {0, 0, {}, "(1, (0, {'children-display': <'submenu'>}, []))"},
        {0, -1, {"label", "toggle-state"},
         "(1, (0, {}, [<(1, {'label': <'Open'>}, @av [])>, "
         "<(2, {'label': <'Close to tray'>, 'toggle-state': <1>}, @av [])>, "
         "<(3, {'label': <'Check for updates'>}, @av [])>, <(4, @a{sv} {}, @av [])>, "
         "<(5, {'label': <'Quit'>}, @av [])>]))"},
        {2, -1, {}, "(1, (2, {'label': <'Close to tray'>, 'enabled': <true>, 'visible': <true>, "
                    "'toggle-type': <'checkmark'>, 'toggle-state': <1>}, []))"},
        {4, -1, {}, "(1, (4, {'type': <'separator'>}, []))"},
        {6, -1, {}, "error: no menu item with the id 6"},
        {-1, -1, {}, "error: no menu item with the id -1"},
    };
    for (const Case& c : cases) {
        // The length is passed because the vector has no terminating null pointer for GLib to stop
        // at.
        GVariant* names = g_variant_new_strv(c.names.data(), static_cast<gssize>(c.names.size()));
        EXPECT_EQ(call("GetLayout", g_variant_new("(ii@as)", c.parent, c.depth, names)), c.expected)
            << c.parent << " " << c.depth;
    }
}

TEST_F(DbusMenuTest, GroupPropertiesSingleProperties) {
    const char* label[] = {"enabled"};
    // An empty id list stands for every item, root included. The root and the separator are listed
    // with empty dictionaries, since neither has an "enabled" property.
    EXPECT_EQ(call("GetGroupProperties", g_variant_new("(@ai@as)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                      g_variant_new_strv(label, 1))),
              "([(0, {}), (1, {'enabled': <true>}), (2, {'enabled': <true>}), (3, {'enabled': <false>}), "
              "(4, {}), (5, {'enabled': <true>})],)");
    GVariantBuilder ids;
    g_variant_builder_init(&ids, G_VARIANT_TYPE("ai"));
    for (int id : {3, 9}) g_variant_builder_add(&ids, "i", id);  // an unknown id is left out
    // Passing the builder for "ai" ends and consumes it, so it needs no clearing afterwards.
    EXPECT_EQ(call("GetGroupProperties", g_variant_new("(ai@as)", &ids, g_variant_new_strv(label, 1))),
              "([(3, {'enabled': <false>})],)");
    // Unlike the group call, which skips what it can't find, the single call reports an unknown id
    // or a missing property as an error.
    EXPECT_EQ(call("GetProperty", g_variant_new("(is)", 5, "label")), "(<'Quit'>,)");
    EXPECT_EQ(call("GetProperty", g_variant_new("(is)", 4, "label")), "error: menu item 4 has no property \"label\"");
    EXPECT_EQ(call("GetProperty", g_variant_new("(is)", 7, "label")), "error: no menu item with the id 7");
    EXPECT_EQ(call("Get", g_variant_new("(ss)", "com.canonical.dbusmenu", "Version"),
                   "org.freedesktop.DBus.Properties"),
              "(<uint32 3>,)");
}

TEST_F(DbusMenuTest, OnlyClicksOnEnabledEntriesAreChoices) {
    auto event = [&](int id, const char* kind) {
        return call("Event", g_variant_new("(isvu)", id, kind, g_variant_new_int32(0), 0u));
    };
    EXPECT_EQ(event(1, "clicked"), "()");
    EXPECT_EQ(event(1, "hovered"), "()");
    EXPECT_EQ(event(3, "clicked"), "()");  // disabled
    EXPECT_EQ(event(4, "clicked"), "()");  // separator
    EXPECT_EQ(event(0, "clicked"), "()");  // the root
    EXPECT_EQ(event(8, "clicked"), "error: no menu item with the id 8");
    // Of the six events only the first counts: id 1 becomes position 0. Ignored events still get
    // an empty reply; only the unknown id is an error.
    EXPECT_EQ(clicks, (std::vector<std::size_t>{0}));

    clicks.clear();
    GVariantBuilder events;
    g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
    for (int id : {5, 12, 3, 2}) {
        g_variant_builder_add(&events, "(isvu)", id, "clicked", g_variant_new_int32(0), 0u);
    }
    // In a group an unknown id doesn't fail the call: 12 is returned in the reply, disabled 3 is
    // dropped silently, and 5 and 2 arrive as positions 4 and 1 in the order sent.
    EXPECT_EQ(call("EventGroup", g_variant_new("(a(isvu))", &events)), "([12],)");
    EXPECT_EQ(clicks, (std::vector<std::size_t>{4, 1}));

    EXPECT_EQ(call("AboutToShow", g_variant_new("(i)", 0)), "(false,)");
    GVariantBuilder ids;
    g_variant_builder_init(&ids, G_VARIANT_TYPE("ai"));
    for (int id : {0, 2, 40}) g_variant_builder_add(&ids, "i", id);
    EXPECT_EQ(call("AboutToShowGroup", g_variant_new("(ai)", &ids)), "([], [40])");
}

// The values are copied into the variant, so a temporary vector is fine. The element size must
// match the four bytes of an int32.
GVariant* int_array(const std::vector<int>& values) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, values.data(), values.size(), sizeof(int));
}

// The builder is given the full type "as", so an empty list still makes a valid, typed array.
GVariant* string_array(const std::vector<std::string>& values) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const auto& value : values) g_variant_builder_add(&builder, "s", value.c_str());
    return g_variant_builder_end(&builder);
}

// Returns the complete parameter tuple for EventGroup, whereas the two helpers above return bare
// arrays to be placed with "@".
GVariant* clicks_on(const std::vector<int>& ids) {
    GVariantBuilder events;
    g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
    for (int id : ids) g_variant_builder_add(&events, "(isvu)", id, "clicked", g_variant_new_int32(0), 0u);
    return g_variant_new("(@a(isvu))", g_variant_builder_end(&events));
}

// A client may list as many ids, names and events as a message holds: each item is
// answered once however often it is named, and a call that lists more than a host ever
// needs is refused before anything is made for it.
TEST_F(DbusMenuTest, RequestsAreBoundedAndEachItemIsAnsweredOnce) {
    const std::size_t max_ids = DbusMenu::max_ids_per_call, max_names = DbusMenu::max_names_per_call,
                      max_events = DbusMenu::max_events_per_call;
    // Together with the two ids appended below this is exactly max_ids entries, so the call sits
    // on the limit and must still be answered.
    std::vector<int> repeated(max_ids - 2, 2);
    repeated.push_back(9);  // unknown: left out
    repeated.push_back(1);
    std::vector<std::string> names(max_names - 1, "label");
    names.push_back("toggle-state");
    // Items come in the order they are first named, 2 before 1, and item 1 has no toggle state to
    // report.
    EXPECT_EQ(call("GetGroupProperties", g_variant_new("(@ai@as)", int_array(repeated), string_array(names))),
              "([(2, {'label': <'Close to tray'>, 'toggle-state': <1>}), (1, {'label': <'Open'>})],)");

    const std::string too_many_ids = "error: at most " + std::to_string(max_ids) + " ids in one call";
    const std::string too_many_names = "error: at most " + std::to_string(max_names) + " property names in one call";
    std::vector<int> ids(max_ids + 1, 1);
    std::vector<std::string> many_names(max_names + 1, "label");
    // The name list is empty so that only the id limit can cause the refusal.
    EXPECT_EQ(call("GetGroupProperties", g_variant_new("(@ai@as)", int_array(ids), string_array({}))), too_many_ids);
    EXPECT_EQ(call("GetGroupProperties", g_variant_new("(@ai@as)", int_array({1}), string_array(many_names))),
              too_many_names);
    EXPECT_EQ(call("GetLayout", g_variant_new("(ii@as)", 0, -1, string_array(many_names))), too_many_names);
    EXPECT_EQ(call("AboutToShowGroup", g_variant_new("(@ai)", int_array(ids))), too_many_ids);
    EXPECT_EQ(call("EventGroup", clicks_on(std::vector<int>(max_events + 1, 1))),
              "error: at most " + std::to_string(max_events) + " events in one call");
    // Id 1 is enabled, so any event handled before the refusal would have left a click here.
    EXPECT_TRUE(clicks.empty());
}

// Clicks on one entry that arrive before it has been acted on are one click: a host
// that repeats itself, or a client that floods the menu, toggles a check entry once.
TEST_F(DbusMenuTest, ABurstOfClicksOnAnEntryIsOneClick) {
    std::vector<int> burst;
    // Halving the limit for pairs of clicks keeps the burst within max_events_per_call, even if
    // that is odd.
    for (std::size_t i = 0; i < DbusMenu::max_events_per_call / 2; ++i) {
        burst.push_back(2);
        burst.push_back(5);
    }
    EXPECT_EQ(call("EventGroup", clicks_on(burst)), "([],)");
    EXPECT_EQ(clicks, (std::vector<std::size_t>{1, 4}));
    // Once acted on, the next click is a click of its own.
    EXPECT_EQ(call("Event", g_variant_new("(isvu)", 2, "clicked", g_variant_new_int32(0), 0u)), "()");
    EXPECT_EQ(clicks, (std::vector<std::size_t>{1, 4, 1}));
}

// set_checked takes a position, so 1 is id 2. The entry starts checked: the first call changes it,
// the second does not, and both must send a signal.
TEST_F(DbusMenuTest, AMarkIsAnnouncedEvenWhenUnchanged) {
    menu_->set_checked(1, false);
    menu_->set_checked(1, false);
    const char* names[] = {"toggle-state"};
    // Besides checking the stored state, this round trip lets the signals arrive: D-Bus keeps one
    // sender's messages in order, so they precede the reply.
    EXPECT_EQ(call("GetLayout", g_variant_new("(ii@as)", 2, 0, g_variant_new_strv(names, 1))),
              "(1, (2, {'toggle-state': <0>}, []))");
    const std::string announced = "ItemsPropertiesUpdated ([(2, {'toggle-state': <0>})], [])";
    EXPECT_EQ(signals, (std::vector<std::string>{announced, announced}));
}

}  // namespace
}  // namespace kestrelon::platform
