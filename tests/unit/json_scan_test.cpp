// The allocation-free JSON look against the JSON reader itself: for every text, "an
// object whose `protocol` is the string v1" must come out as parse_json says.

#include <gtest/gtest.h>

#include "support/json.h"
#include "support/json_scan.h"

namespace kestrelon {
namespace {

using namespace std::string_literals;

// Sums up the full parse as one yes or no: text that is refused, a value that is no object, and a
// member that is missing or no string all count as no. The string is compared whole, so "v1 " and
// "v1" followed by a NUL differ from "v1".
bool reader_says(const std::string& text) {
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object()) return false;
    const std::string* protocol = json_string_member(*parsed, "protocol");
    return protocol != nullptr && *protocol == "v1";
}

// The texts go beyond the member itself, because an error anywhere in the text must turn the
// answer to false, even after a matching member has been read. For the same reason a later member
// of the same name can overturn an earlier match.
TEST(JsonScan, AgreesWithTheReaderOnObjectsAndTheirMember) {
    struct Case {
        // A std::string, as some texts contain a NUL byte. Those literals carry the s suffix,
        // which keeps their full length; a conversion from a plain char pointer would stop at the
        // NUL.
        std::string text;
        bool tagged;
    };
    // 3000 arrays inside one another, which both sides must accept. The same text with one more
    // closing bracket must be refused, so the depth has to be counted exactly.
    const std::string deep = std::string(3000, '[') + std::string(3000, ']');
    // The number cases turn on the value and not on the exponent alone. 0.00001e313 is 1e308 and
    // fits a double, while 0.00001e314 is 1e309 and does not. 0.0e999999 is zero and passes in
    // spite of its exponent, and a 1 with 308 zeros passes where 309 zeros fail. Too small a
    // number is no error: 1e-400 is accepted.
    const Case cases[] = {
        // The member and its value.
        {R"({"protocol":"v1"})", true},
        {" \t\r\n{ \"protocol\" : \"v1\" , \"n\" : [1, {\"protocol\": \"v2\"}] } \r", true},
        {R"({"protocol":"v2"})", false},
        {R"({"protocol":"v1 "})", false},
        {R"({"protocol":"v"})", false},
        {R"({"protocol":["v1"]})", false},
        {R"({"protocol":null})", false},
        {R"({"Protocol":"v1"})", false},
        {R"({"n":{"protocol":"v1"}})", false},  // only the outermost object's member counts
        {R"(["protocol","v1"])", false},
        {R"("v1")", false},
        {R"({})", false},
        // Escapes in the key and the value; the last of several members wins.
        {R"({"proto\u0063ol":"v\u0031"})", true},
        {R"({"protocol":"\u00761"})", true},
        {R"({"protocol":"v1\u0000"})", false},
        {R"({"protocol":"\/v1"})", false},
        {R"({"protocol":"x","protocol":"v1"})", true},
        {R"({"protocol":"v1","protocol":"x"})", false},
        {R"({"protocol":"v1","protocol":1})", false},
        {R"({"protocol":"v1","n":{"protocol":"x"}})", true},
        // Strings the reader refuses.
        {R"({"protocol":"v1","s":"\ud800"})", false},
        {R"({"protocol":"v1","s":"\udc00"})", false},
        {R"({"protocol":"v1","s":"\ud800\u0041"})", false},
        {R"({"protocol":"v1","s":"\ud83d\ude00"})", true},
        {R"({"protocol":"v1","s":"\x"})", false},
        {R"({"protocol":"v1","s":"\u12G4"})", false},
        {"{\"protocol\":\"v1\",\"s\":\"a\tb\"}", false},
        {"{\"protocol\":\"v1\",\"s\":\"a\x7f" "b\"}", true},
        {"{\"protocol\":\"v1\",\"s\":\"\xE6\x9C\xAC\xF0\x9F\x98\x80\"}", true},
        {"{\"protocol\":\"v1\",\"s\":\"\xC3\x28\"}", false},
        {"{\"protocol\":\"v1\",\"s\":\"\xED\xA0\x80\"}", false},
        {"{\"protocol\":\"v1\",\"s\":\"abcdefghijklmno\xFF\"}", false},
        {"{\"protocol\":\"v1\",\"s\":\"unterminated}", false},
        {"{\"protocol\":\"v1\"}\0"s, false},
        {"{\"protocol\":\"v1\",\"s\":\"a\0b\"}"s, false},
        // Numbers, including those that overflow a double.
        {R"({"protocol":"v1","n":[0,-0,12,-3.5e-7,1E+2,0.5]})", true},
        {R"({"protocol":"v1","n":01})", false},
        {R"({"protocol":"v1","n":1.})", false},
        {R"({"protocol":"v1","n":.5})", false},
        {R"({"protocol":"v1","n":-})", false},
        {R"({"protocol":"v1","n":1e})", false},
        {R"({"protocol":"v1","n":+1})", false},
        {R"({"protocol":"v1","n":1e400})", false},
        {R"({"protocol":"v1","n":-1e400})", false},
        {R"({"protocol":"v1","n":1e-400})", true},
        {R"({"protocol":"v1","n":1.7976931348623157e308})", true},
        {R"({"protocol":"v1","n":1.7976931348623159e308})", false},
        {R"({"protocol":"v1","n":17976931348623157e292})", true},
        {R"({"protocol":"v1","n":0.00001e313})", true},
        {R"({"protocol":"v1","n":0.00001e314})", false},
        {R"({"protocol":"v1","n":0.0e999999})", true},
        {R"({"protocol":"v1","n":1e-99999999999999999999999})", true},
        {R"({"protocol":"v1","n":1e99999999999999999999999})", false},
        {"{\"protocol\":\"v1\",\"n\":1" + std::string(308, '0') + "}", true},
        {"{\"protocol\":\"v1\",\"n\":1" + std::string(309, '0') + "}", false},
        {"{\"protocol\":\"v1\",\"n\":18446744073709551616}", true},
        // Literals, structure and what may follow the object.
        {R"({"protocol":"v1","a":[true,false,null]})", true},
        {R"({"protocol":"v1","a":tru})", false},
        {R"({"protocol":"v1","a":nulls})", false},
        {R"({"protocol":"v1",})", false},
        {R"({"protocol":"v1","a":[1,]})", false},
        {R"({"protocol":"v1","a":[1 2]})", false},
        {R"({"protocol":"v1","a":{"b"}})", false},
        {R"({"protocol":"v1","a":{1:2}})", false},
        {R"({"protocol":"v1","a":[}})", false},
        {R"({"protocol":"v1"]})", false},
        {R"({"protocol":"v1"})" "}", false},
        {R"({"protocol":"v1"} {})", false},
        {R"({"protocol":"v1"} // note)", false},
        {"{\"protocol\":\"v1\"}\f", false},
        {R"({"protocol":"v1")", false},
        {R"({"protocol" "v1"})", false},
        {R"({"protocol":"v1","a":)" + deep + "}", true},
        {R"({"protocol":"v1","a":)" + deep + "]}", false},
    };
    for (const auto& c : cases) {
        // Cut to 120 bytes because the nested cases run to over 6000, and printed with escapes so
        // that control bytes stay readable.
        const std::string shown = testing::PrintToString(c.text.substr(0, 120));
        // The reader is asked first, and a mismatch there stops the test, since the expected value
        // would then prove nothing. A mismatch of the scan is noted and the loop goes on to the
        // next text.
        ASSERT_EQ(reader_says(c.text), c.tagged) << "the case itself is wrong: " << shown;
        EXPECT_EQ(json_object_member_is(c.text, "protocol", "v1"), c.tagged) << shown;
    }
}

// The one difference between the two that these tests allow. With the three bytes EF BB BF in
// front, the reader finds the object and the scan says no, so a no from the scan does not prove
// that the reader would refuse the text.
TEST(JsonScan, RefusesAByteOrderMarkThatTheReaderSkips) {
    const std::string text = "\xEF\xBB\xBF{\"protocol\":\"v1\"}";
    EXPECT_TRUE(reader_says(text));
    EXPECT_FALSE(json_object_member_is(text, "protocol", "v1"));
}

}  // namespace
}  // namespace kestrelon
