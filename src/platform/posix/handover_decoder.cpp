#include "platform/posix/handover_decoder.h"

#include <algorithm>

#include "platform/posix/handover_protocol.h"
#include "support/json.h"

namespace kestrelon::platform {

Result<Handover> decode_handover_payload(std::string_view payload) {
    auto message = parse_json(payload);  // rejects invalid UTF-8 as well
    if (!message || !message->is_object()) return fail("hand-over is not a JSON object");
    const Json* arguments = json_member(*message, "args");
    const std::string* directory = json_string_member(*message, "cwd");
    if (arguments == nullptr || !arguments->is_array() || directory == nullptr) return fail("hand-over malformed");
    Handover handover;
    for (const Json& argument : *arguments) {
        if (!argument.is_string()) return fail("hand-over malformed");
        handover.arguments.push_back(argument.get<std::string>());
    }
    handover.directory = *directory;
    return handover;
}

std::size_t HandoverDecoder::feed(std::string_view bytes) {
    std::size_t taken = 0;
    while (state_ == State::reading && taken < bytes.size()) {
        if (prefix_size_ < sizeof prefix_) {
            prefix_[prefix_size_++] = static_cast<unsigned char>(bytes[taken++]);
            if (prefix_size_ < sizeof prefix_) continue;
            expected_ = (std::uint32_t(prefix_[0]) << 24) | (std::uint32_t(prefix_[1]) << 16) |
                        (std::uint32_t(prefix_[2]) << 8) | std::uint32_t(prefix_[3]);
            if (expected_ == 0 || expected_ > max_handover_bytes) {
                state_ = State::refused;
                break;
            }
            payload_.reserve(expected_);
            continue;
        }
        std::size_t wanted = std::min<std::size_t>(expected_ - payload_.size(), bytes.size() - taken);
        payload_.append(bytes.substr(taken, wanted));
        taken += wanted;
        if (payload_.size() < expected_) continue;
        auto decoded = decode_handover_payload(payload_);
        if (decoded) message_ = std::move(*decoded);
        state_ = decoded ? State::complete : State::refused;
        payload_ = {};
    }
    return taken;
}

void HandoverDecoder::end_of_input() {
    if (state_ == State::reading) state_ = State::refused;
}

}  // namespace kestrelon::platform
