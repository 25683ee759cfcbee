// The tray item's properties, read the way hosts read them, over a private bus of its own
// with no watcher on it.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/status_notifier_item.h"
#include "unit/private_bus.h"

namespace kestrelon::platform {
namespace {

constexpr const char* properties = "org.freedesktop.DBus.Properties";

class StatusNotifierItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(bus.server, nullptr);
        RgbaImage small{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
        RgbaImage large{64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 9)};
        item = std::make_unique<StatusNotifierItem>(
            StatusNotifierItem::Look{.id = "kestrelon",
                                     .title = "Kestrelon",
                                     .tooltip = "Kestrelon",
                                     .images = {small, large},
                                     .menu_path = "/StatusNotifierItem/Menu"},
            StatusNotifierItem::Handlers{});
        auto started = item->start(bus.server, "/StatusNotifierItem", 1);
        ASSERT_TRUE(started) << started.error().text;
    }

    void TearDown() override { item.reset(); }

    std::string get(const char* name) {
        return bus.call("/StatusNotifierItem", properties, "Get",
                        g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    }

    testing::PrivateBus bus;
    std::unique_ptr<StatusNotifierItem> item;
};

TEST_F(StatusNotifierItemTest, GetAndGetAllAnswerEveryPropertyAlike) {
    struct Case {
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"Id", "<'kestrelon'>"},
        {"Title", "<'Kestrelon'>"},
        {"Status", "<'Active'>"},
        {"Category", "<'ApplicationStatus'>"},
        {"Menu", "<objectpath '/StatusNotifierItem/Menu'>"},
        {"ItemIsMenu", "<false>"},
        {"WindowId", "<0>"},
        {"IconName", "<''>"},
        {"ToolTip", "<('', @a(iiay) [], 'Kestrelon', '')>"},
        {"AttentionIconPixmap", "<@a(iiay) []>"},
    };
    std::string all = bus.call("/StatusNotifierItem", properties, "GetAll",
                               g_variant_new("(s)", "org.kde.StatusNotifierItem"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(get(c.name), std::string("(") + c.value + ",)");
        EXPECT_NE(all.find(std::string("'") + c.name + "': " + c.value), std::string::npos);
    }
    // ARGB32 in network byte order: A, R, G, B; the large image after the small one.
    const std::string small = "(2, 1, [byte 0x04, 0x01, 0x02, 0x03, 0x08, 0x05, 0x06, 0x07]), (64, 64, [0x09,";
    EXPECT_TRUE(get("IconPixmap").starts_with("(<[" + small)) << get("IconPixmap").substr(0, 120);
    EXPECT_NE(all.find("'IconPixmap': <[" + small), std::string::npos);

    EXPECT_EQ(get("Absent"), "error: No such property “Absent”");
    EXPECT_EQ(bus.call("/StatusNotifierItem", properties, "Set",
                       g_variant_new("(ssv)", "org.kde.StatusNotifierItem", "Id", g_variant_new_string("x"))),
              "error: Property “Id” is not writable");
}

// Answers with the pixmaps go out one at a time, so a client that queues many of them
// gets each answered, in full or refused for the moment, and none is lost.
TEST_F(StatusNotifierItemTest, AFloodOfPixmapCallsIsAnsweredInTurnAndRefusedBeyondTheQueue) {
    struct Flood {
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        int left = 0;
        int full = 0;
        std::vector<std::string> other;
    } flood;
    constexpr int calls = 100;  // under the test bus's own limit of replies one connection awaits
    flood.left = calls;
    for (int i = 0; i < calls; ++i) {
        bool get_all = i % 2 == 0;
        g_dbus_connection_call(
            bus.client, g_dbus_connection_get_unique_name(bus.server), "/StatusNotifierItem", properties,
            get_all ? "GetAll" : "Get",
            get_all ? g_variant_new("(s)", "org.kde.StatusNotifierItem")
                    : g_variant_new("(ss)", "org.kde.StatusNotifierItem", "IconPixmap"),
            nullptr, G_DBUS_CALL_FLAGS_NONE, 20000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto& flood = *static_cast<Flood*>(data);
                std::string text = testing::PrivateBus::reply_text(G_DBUS_CONNECTION(source), result);
                if (text.find("(64, 64, [") != std::string::npos && text.size() > 64 * 64 * 4) {
                    ++flood.full;
                } else {
                    flood.other.push_back(text.substr(0, 200));
                }
                if (--flood.left == 0) g_main_loop_quit(flood.loop);
            },
            &flood);
    }
    g_main_loop_run(flood.loop);
    g_main_loop_unref(flood.loop);

    EXPECT_GE(flood.full, 1);
    EXPECT_EQ(flood.full + static_cast<int>(flood.other.size()), calls);
    for (const auto& text : flood.other) EXPECT_EQ(text, "error: too many calls for the icon at once; ask again later");
    // The queue drains: the next call is answered in full.
    EXPECT_NE(get("IconPixmap").find("(64, 64, [0x09,"), std::string::npos);
}

}  // namespace
}  // namespace kestrelon::platform
