#pragma once
// A plain reading of one single-instance hand-over, for the targets to check against:
// a 4-byte big-endian length of 1 to 64 KiB, then that many bytes of UTF-8 JSON, an
// object with "args" (an array of strings) and "cwd" (a string). Bytes after the
// message do not matter.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reference_json.h"
#include "reference_utf8.h"
#include "support/json.h"

namespace fuzz {

struct Delivery {
    std::vector<std::string> arguments;
    std::string directory;
};

inline std::optional<Delivery> reference_decode(std::string_view bytes) {
    if (bytes.size() < 4) return std::nullopt;
    std::size_t size = 0;
    for (int i = 0; i < 4; ++i) size = (size << 8) | static_cast<unsigned char>(bytes[i]);
    if (size < 1 || size > 64 * 1024 || bytes.size() - 4 < size) return std::nullopt;
    std::string_view payload = bytes.substr(4, size);
    if (!reference_utf8(payload)) return std::nullopt;
    auto parsed = strict_json(payload);
    if (!parsed) return std::nullopt;
    kestrelon::Json message = std::move(*parsed);
    if (!message.is_object() || !message.contains("args") || !message.contains("cwd")) return std::nullopt;
    const kestrelon::Json& args = message["args"];
    const kestrelon::Json& cwd = message["cwd"];
    if (!args.is_array() || !cwd.is_string()) return std::nullopt;
    Delivery delivery;
    for (const kestrelon::Json& argument : args) {
        if (!argument.is_string()) return std::nullopt;
        delivery.arguments.push_back(argument.get<std::string>());
    }
    delivery.directory = cwd.get<std::string>();
    return delivery;
}

}  // namespace fuzz
