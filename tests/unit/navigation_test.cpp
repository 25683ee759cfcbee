#include "app/navigation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_platform.h"

namespace kestrelon {
namespace {

Origin engine_origin() {
    auto url = Url::parse("http://127.0.0.1:47811/");
    EXPECT_TRUE(url.has_value());
    return url->origin();
}

struct NavigationCase {
    const char* address;
    bool allowed;
    const char* opened;  // what reaches the browser, or nullptr
};

TEST(HandleNavigation, DecidesByOriginAndSendsOtherWebAddressesToTheBrowser) {
    const NavigationCase cases[] = {
        {"http://127.0.0.1:47811/", true, nullptr},
        {"http://127.0.0.1:47811/components?x=1#top", true, nullptr},
        {"HTTP://127.0.0.1:47811/logs", true, nullptr},           // scheme case does not matter
        {"http://localhost:47811/", false, "http://localhost:47811/"},  // same server, another origin
        {"http://127.0.0.1:47812/", false, "http://127.0.0.1:47812/"},
        {"https://127.0.0.1:47811/", false, "https://127.0.0.1:47811/"},
        {"https://example.com/docs", false, "https://example.com/docs"},
        {"file:///etc/passwd", false, nullptr},
        {"about:blank", false, nullptr},
        {"javascript:alert(1)", false, nullptr},
        {"data:text/html,hi", false, nullptr},
        {"not a url", false, nullptr},
    };
    Origin origin = engine_origin();
    for (const auto& c : cases) {
        fakes::FakeOpener opener;
        EXPECT_EQ(handle_navigation(opener, origin, true, c.address), c.allowed) << c.address;
        std::vector<std::string> expected;
        if (c.opened != nullptr) expected.emplace_back(c.opened);
        EXPECT_EQ(opener.opened, expected) << c.address;
    }
}

TEST(HandleNavigation, BrowserFailureStillRefuses) {
    class FailingOpener : public platform::Opener {
    public:
        Result<> open_url(const std::string&) override {
            ++calls;
            return fail("Operation not supported");
        }
        int calls = 0;
    } opener;
    EXPECT_FALSE(handle_navigation(opener, engine_origin(), true, "https://example.com/"));
    EXPECT_EQ(opener.calls, 1);
}

TEST(HandleNavigation, OnceTheEngineHasEndedItsOriginIsRefusedQuietly) {
    // Whoever serves on the port now is not the engine: nothing of it is loaded, and
    // nothing of it reaches the browser either. Other addresses are decided as before.
    const NavigationCase cases[] = {
        {"http://127.0.0.1:47811/", false, nullptr},
        {"http://127.0.0.1:47811/components#top", false, nullptr},
        {"http://127.0.0.1:47812/", false, "http://127.0.0.1:47812/"},
        {"https://example.com/docs", false, "https://example.com/docs"},
        {"file:///etc/passwd", false, nullptr},
    };
    for (const auto& c : cases) {
        fakes::FakeOpener opener;
        EXPECT_EQ(handle_navigation(opener, engine_origin(), false, c.address), c.allowed) << c.address;
        std::vector<std::string> expected;
        if (c.opened != nullptr) expected.emplace_back(c.opened);
        EXPECT_EQ(opener.opened, expected) << c.address;
    }
}

TEST(HandleNewWindowRequest, OpensOnlyWebAddressesInTheBrowser) {
    // There is no answer to check: the window shell refuses every new window itself.
    const struct {
        const char* address;
        const char* opened;
    } cases[] = {
        {"https://example.com/a", "https://example.com/a"},
        {"http://127.0.0.1:47811/same-origin", "http://127.0.0.1:47811/same-origin"},
        {"about:blank", nullptr},
        {"file:///tmp/x", nullptr},
        {"mailto:someone@example.com", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        fakes::FakeOpener opener;
        handle_new_window_request(opener, c.address);
        std::vector<std::string> expected;
        if (c.opened != nullptr) expected.emplace_back(c.opened);
        EXPECT_EQ(opener.opened, expected) << c.address;
    }
}

}  // namespace
}  // namespace kestrelon
