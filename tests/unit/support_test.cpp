/*
 * Checks three small building blocks on their own: the text made from a system error number, the
 * JSON helpers' writing, parsing and member lookup, and a mutex that refuses further use once an
 * exception has escaped a holder. Each test builds its own values, so no state passes between
 * them. A compile-time switch picks one of two error tests with the same name, because the
 * system's wording differs by platform.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "engine/poisonable_mutex.h"
#include "support/json.h"
#include "support/os_error.h"

namespace kestrelon {
namespace {

#ifdef _WIN32
TEST(OsError, SystemMessageThenCode) {
    // The message text is the system's (and its language); the shape is ours.
    auto text = os_error(32).text;
    EXPECT_TRUE(text.ends_with(" (os error 32)")) << text;
    // Longer than the suffix alone, so an empty system message fails here.
    EXPECT_GT(text.size(), std::string(" (os error 32)").size());
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one line, without the system's line end";
}
#else
TEST(OsError, SystemMessageThenCode) {
    EXPECT_EQ(os_error(ENOENT).text, "No such file or directory (os error 2)");
    // The numbers are Linux's: EWOULDBLOCK is 11 there, but 35 on macOS.
    EXPECT_EQ(os_error(EWOULDBLOCK).text, "Resource temporarily unavailable (os error 11)");
}
#endif

TEST(Json, CompactOutputInSortedKeyOrder) {
    Json request = {{"op", "deep-link"}, {"link", nullptr}, {"id", 7}};
    // The members go in as op, link, id and come out sorted; a null member is written, not
    // dropped.
    EXPECT_EQ(write_json(request), R"({"id":7,"link":null,"op":"deep-link"})");
}

TEST(Json, IntegersAndFloatsStayApart) {
    auto three = parse_json("3");
    auto three_point_zero = parse_json("3.0");
    ASSERT_TRUE(three && three_point_zero);
    EXPECT_TRUE(three->is_number_integer());
    EXPECT_TRUE(three_point_zero->is_number_float());
    // operator== compares numbers by value (3 == 3.0), so id matching must look at the type.
    EXPECT_EQ(*three, *three_point_zero);
}

TEST(Json, TrailingTextIsAnErrorButWhitespaceIsNot) {
    EXPECT_TRUE(parse_json("{\"updater\":true}\r\n\t ").has_value());
    EXPECT_FALSE(parse_json("{\"updater\":true} x").has_value());
    // Empty input is an error, not a null value.
    EXPECT_FALSE(parse_json("").has_value());
}

TEST(Json, MemberLookupNeverThrows) {
    auto value = parse_json(R"({"code":"X","n":1})");
    ASSERT_TRUE(value);
    ASSERT_NE(json_string_member(*value, "code"), nullptr);
    EXPECT_EQ(*json_string_member(*value, "code"), "X");
    // The member exists but holds a number: it is not converted to "1", the lookup gives a null
    // pointer.
    EXPECT_EQ(json_string_member(*value, "n"), nullptr);
    EXPECT_EQ(json_member(Json::array(), "code"), nullptr);
}

TEST(PoisonableMutex, AnExceptionWhileHeldPoisonsIt) {
    PoisonableMutex<int> mutex(1);
    {
        auto guard = mutex.lock();
        ASSERT_TRUE(guard);
        **guard = 2;
    }
    EXPECT_FALSE(mutex.is_poisoned());
    try {
        // This guard is destroyed while the exception unwinds, unlike the one above, whose normal
        // scope exit left the mutex usable.
        auto guard = mutex.lock();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    auto again = mutex.lock();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text, "KESTRELON_ENGINE_LOCKED");
}

}  // namespace
}  // namespace kestrelon
