#include "platform/hand_over_frame.h"

#include <cstring>

namespace kestrelon::platform {
namespace {

// The length of the UTF-8 sequence at `text`, or 0 when it is not one (overlong forms,
// surrogates and code points past U+10FFFF included), as the running instance's strict
// decoder judges it.
std::size_t utf8_sequence(const unsigned char* text, std::size_t left) {
    unsigned char lead = text[0];
    std::size_t length;
    unsigned char low = 0x80, high = 0xbf;  // the allowed range of the second byte
    if (lead < 0x80) return 1;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (left < length || text[1] < low || text[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (text[i] < 0x80 || text[i] > 0xbf) return 0;
    }
    return length;
}

constexpr char replacement_character[] = "\xef\xbf\xbd";

}  // namespace

HandOverWriter::HandOverWriter(char* buffer, std::size_t capacity, NotUtf8 not_utf8)
    : buffer_(buffer), capacity_(capacity < max_hand_over_frame_bytes ? capacity : max_hand_over_frame_bytes),
      not_utf8_(not_utf8) {
    put("{\"args\":[", 9);
}

void HandOverWriter::put(const char* bytes, std::size_t length) {
    if (too_long_ || size_ > capacity_ || length > capacity_ - size_) {
        too_long_ = true;
        return;
    }
    std::memcpy(buffer_ + size_, bytes, length);
    size_ += length;
}

void HandOverWriter::put_string(const char* text, std::size_t length) {
    static constexpr char hex[] = "0123456789abcdef";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    put("\"", 1);
    while (length > 0 && !too_long_) {
        unsigned char byte = bytes[0];
        std::size_t taken = 1;
        if (byte == '"' || byte == '\\') {
            char escaped[2] = {'\\', static_cast<char>(byte)};
            put(escaped, 2);
        } else if (byte < 0x20) {
            char escaped[6] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 15]};
            put(escaped, 6);
        } else if (std::size_t sequence = utf8_sequence(bytes, length); sequence > 0) {
            put(reinterpret_cast<const char*>(bytes), sequence);
            taken = sequence;
        } else if (not_utf8_ == NotUtf8::replace) {
            put(replacement_character, 3);
        } else {
            refused_ = true;
            return;
        }
        bytes += taken;
        length -= taken;
    }
    put("\"", 1);
}

void HandOverWriter::add_argument(const char* text, std::size_t length) {
    if (arguments_++ > 0) put(",", 1);
    put_string(text, length);
}

std::size_t HandOverWriter::finish(const char* directory, std::size_t length) {
    put("],\"cwd\":", 8);
    put_string(directory, length);
    put("}", 1);
    if (too_long_ || refused_) return 0;
    std::size_t payload = size_ - hand_over_length_bytes;
    buffer_[0] = static_cast<char>(payload >> 24);
    buffer_[1] = static_cast<char>(payload >> 16);
    buffer_[2] = static_cast<char>(payload >> 8);
    buffer_[3] = static_cast<char>(payload);
    return size_;
}

}  // namespace kestrelon::platform
