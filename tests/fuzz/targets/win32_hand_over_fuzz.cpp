// The Windows running instance's side of the single-instance hand-over, without the
// pipe: the bytes a later launch writes, framed as the pipe server reads them (a 4-byte
// little-endian length, then the payload), through the same length check and decoder.
//
// Checked against a plain decoder written here (a length of 1 to 64 KiB with that many
// bytes following, UTF-8 JSON: an object with "args", a non-empty array of strings, and
// "cwd", a string): exactly the messages the reference takes are decoded, with the same
// values. Every decoded message survives the sender's encoding unchanged, and the
// encoding of any argument vector (cut from the input at NUL bytes, not necessarily
// UTF-8) is always taken back, as valid UTF-8, and unchanged when it was valid already.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/win32/hand_over.h"
#include "reference_json.h"
#include "reference_utf8.h"

using namespace kestrelon;
using platform::win32::HandOver;

namespace {

std::optional<HandOver> reference_decode(std::string_view bytes) {
    if (bytes.size() < 4) return std::nullopt;  // the length cannot be read
    std::uint32_t size = 0;
    for (int i = 3; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(bytes[i]);
    if (size < 1 || size > 64 * 1024 || bytes.size() - 4 < size) return std::nullopt;
    std::string_view payload = bytes.substr(4, size);
    if (!fuzz::reference_utf8(payload)) return std::nullopt;
    auto parsed = fuzz::strict_json(payload);
    if (!parsed || !parsed->is_object() || !parsed->contains("args") || !parsed->contains("cwd")) return std::nullopt;
    const Json& args = (*parsed)["args"];
    const Json& cwd = (*parsed)["cwd"];
    if (!args.is_array() || args.empty() || !cwd.is_string()) return std::nullopt;
    HandOver message;
    for (const Json& argument : args) {
        if (!argument.is_string()) return std::nullopt;
        message.arguments.push_back(argument.get<std::string>());
    }
    message.working_directory = cwd.get<std::string>();
    return message;
}

// What the pipe server does with the bytes of one connection.
std::optional<HandOver> receive(std::string_view bytes) {
    if (bytes.size() < 4) return std::nullopt;
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(bytes[i]);
    if (!platform::win32::acceptable_hand_over_length(length)) return std::nullopt;
    if (bytes.size() - 4 < length) return std::nullopt;  // cut short
    return platform::win32::decode_hand_over(bytes.substr(4, length));
}

bool same(const HandOver& a, const HandOver& b) {
    return a.arguments == b.arguments && a.working_directory == b.working_directory;
}

std::string show(const HandOver& message) {
    std::string text;
    for (const auto& argument : message.arguments) text += fuzz::show(argument) + " ";
    return text + "in " + fuzz::show(message.working_directory);
}

void check_encoding(const std::vector<std::string>& arguments, const std::string& folder) {
    std::string payload = platform::win32::encode_hand_over(arguments, folder);
    FUZZ_CHECK(fuzz::reference_utf8(payload), fuzz::show(payload));
    auto back = platform::win32::decode_hand_over(payload);
    FUZZ_CHECK(back.has_value() == !arguments.empty(), fuzz::show(payload));
    if (!back) return;
    FUZZ_CHECK(back->arguments.size() == arguments.size(), fuzz::show(payload));
    bool all_valid = fuzz::reference_utf8(folder);
    for (const auto& argument : arguments) all_valid = all_valid && fuzz::reference_utf8(argument);
    if (all_valid) FUZZ_CHECK(same(*back, HandOver{arguments, folder}), fuzz::show(payload));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    auto decoded = receive(bytes);
    auto expected = reference_decode(bytes);
    FUZZ_CHECK(decoded.has_value() == expected.has_value(),
               std::string(decoded ? "taken: " : "refused: ") + fuzz::show(bytes));
    if (decoded) {
        FUZZ_CHECK(same(*decoded, *expected), show(*decoded) + " / " + show(*expected));
        check_encoding(decoded->arguments, decoded->working_directory);
    }

    // The same bytes as what a sender might hold: the folder, then arguments, at NULs.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string_view::npos; start = end + 1)
        parts.emplace_back(bytes.substr(start, end - start));
    parts.emplace_back(bytes.substr(start));
    std::string folder = parts.front();
    parts.erase(parts.begin());
    check_encoding(parts, folder);

    static bool edges_checked = false;
    if (!edges_checked) {
        edges_checked = true;
        FUZZ_CHECK(platform::win32::acceptable_hand_over_length(64 * 1024), "the largest length was refused");
        FUZZ_CHECK(!platform::win32::acceptable_hand_over_length(64 * 1024 + 1), "a length over the bound was taken");
        FUZZ_CHECK(!platform::win32::acceptable_hand_over_length(0), "an empty message was taken");
    }
    return 0;
}
