#include "platform/hand_over_message.h"

#include <algorithm>

#include "support/json.h"

namespace kestrelon::platform {
namespace {

Result<HandOver> decode_payload(std::string_view payload) {
    auto message = parse_json(payload);  // rejects invalid UTF-8 as well
    if (!message || !message->is_object()) return fail("hand-over is not a JSON object");
    const Json* arguments = json_member(*message, "args");
    const std::string* directory = json_string_member(*message, "cwd");
    if (arguments == nullptr || !arguments->is_array() || directory == nullptr) return fail("hand-over malformed");
    HandOver handover;
    for (const Json& argument : *arguments) {
        if (!argument.is_string()) return fail("hand-over malformed");
        handover.arguments.push_back(argument.get<std::string>());
    }
    handover.working_directory = *directory;
    return handover;
}

}  // namespace

Result<std::string> encode_hand_over(const std::vector<std::string>& arguments, std::string_view working_directory) {
    std::string frame(max_hand_over_frame_bytes, '\0');
    HandOverWriter writer(frame.data(), frame.size(), HandOverWriter::NotUtf8::replace);
    for (const std::string& argument : arguments) writer.add_argument(argument.data(), argument.size());
    std::size_t size = writer.finish(working_directory.data(), working_directory.size());
    if (size == 0) return fail(hand_over_too_long);  // nothing else refuses when bytes are replaced
    frame.resize(size);
    return frame;
}

std::size_t HandOverDecoder::feed(std::string_view bytes) {
    std::size_t taken = 0;
    while (state_ == State::reading && taken < bytes.size()) {
        if (prefix_size_ < sizeof prefix_) {
            prefix_[prefix_size_++] = static_cast<unsigned char>(bytes[taken++]);
            if (prefix_size_ < sizeof prefix_) continue;
            expected_ = (std::uint32_t(prefix_[0]) << 24) | (std::uint32_t(prefix_[1]) << 16) |
                        (std::uint32_t(prefix_[2]) << 8) | std::uint32_t(prefix_[3]);
            if (expected_ == 0 || expected_ > max_hand_over_bytes) {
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
        auto decoded = decode_payload(payload_);
        if (decoded) message_ = std::move(*decoded);
        state_ = decoded ? State::complete : State::refused;
        payload_ = {};
    }
    return taken;
}

void HandOverDecoder::end_of_input() {
    if (state_ == State::reading) state_ = State::refused;
}

std::size_t HandOverDecoder::wanted() const {
    if (state_ != State::reading) return 0;
    if (prefix_size_ < sizeof prefix_) return sizeof prefix_ - prefix_size_;
    return expected_ - payload_.size();
}

}  // namespace kestrelon::platform
