// Real minisign signatures, made here with a fixed test key by a second Ed25519
// implementation, then changed in one place the fuzzer picks.
//
// Input: byte 0 holds the layout flags (bit 0: prehashed "ED" form, else legacy "Ed";
// bit 1: CR LF line ends; bit 2: no final line feed; bit 3: Base64 of the files
// without padding), byte 1 picks the part to change (0 changes nothing), bytes 2-3
// the position in it, byte 4 the XOR mask, byte 5 the trusted comment's length; then
// the trusted comment and the signed data.
//
// Checked: an untouched signature, or one whose only change is in an untrusted comment
// or the file layout, is accepted and returns its trusted comment; a change to anything
// signed or to the key (data, key id, key, algorithm, signature, trusted comment,
// global signature), or a signature scalar that is not reduced, is refused with the
// one failure text.

#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "minisign_oracle.h"
#include "updates/minisign.h"

using namespace kestrelon;

namespace {

enum Part : std::uint8_t {
    none,
    data_part,
    key_algorithm,
    key_id,
    key_bytes,
    signature_algorithm,
    signature_key_id,
    signature_bytes,
    trusted_comment,
    global_signature,
    signature_untrusted_comment,
    key_untrusted_comment,
    signature_unreduced,
    global_unreduced,
    part_count
};

const fuzz::Ed25519Key& test_key() {
    static const fuzz::Ed25519Key key("kestrelon-fuzz-test-key-32-bytes");
    return key;
}

void flip(std::string& text, unsigned position, std::uint8_t mask, bool keep_on_one_line = false) {
    if (text.empty()) text.push_back('\0');  // an empty part changes by growing one byte
    char& c = text[position % text.size()];
    const char before = c;
    c = static_cast<char>(c ^ mask);
    // A line end inside a comment would change the file's shape, not its comment; the
    // byte still has to differ from what it was.
    if (keep_on_one_line && (c == '\n' || c == '\r')) c = before == 'x' ? 'y' : 'x';
}

// S + L in place of the scalar S (the signature's second half; L is the order of the
// group): the curve equation still holds, but RFC 8032 and minisign refuse it, or
// anyone could mint new bytes for a signature.
std::string with_unreduced_scalar(std::string signature) {
    static constexpr unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                                0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                                0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        unsigned sum = static_cast<unsigned char>(signature[32 + i]) + order[i] + carry;
        signature[32 + i] = static_cast<char>(sum & 0xFF);
        carry = sum >> 8;
    }
    return signature;
}

std::string without_padding(std::string text) {
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 6) return 0;
    const bool prehashed = (bytes[0] & 1) != 0;
    const bool crlf = (bytes[0] & 2) != 0;
    const bool no_final_line_feed = (bytes[0] & 4) != 0;
    const bool unpadded = (bytes[0] & 8) != 0;
    const auto part = static_cast<Part>(bytes[1] % part_count);
    const unsigned position = bytes[2] | (bytes[3] << 8);
    const std::uint8_t mask = bytes[4] != 0 ? bytes[4] : 1;
    std::string_view rest(reinterpret_cast<const char*>(bytes + 6), size - 6);
    std::string comment(rest.substr(0, std::min<std::size_t>(bytes[5], rest.size())));
    for (char& c : comment)
        if (c == '\n' || c == '\r') c = ' ';  // a trusted comment is one line
    std::string data(rest.substr(comment.size()));

    // Sign as minisign does.
    const fuzz::Ed25519Key& key = test_key();
    std::string id = "\x4b\x65\x73\x74\x72\x65\x6c\x31";
    std::string signature = key.sign(prehashed ? fuzz::blake2b512(data) : data);
    // The global signature is made over the unreduced scalar too, so only the scalar check can refuse it.
    if (part == signature_unreduced) signature = with_unreduced_scalar(signature);
    std::string global = key.sign(signature + comment);

    std::string key_record_algorithm = "Ed", key_record_id = id, key_record_key = key.public_key();
    std::string sig_algorithm = prehashed ? "ED" : "Ed", sig_id = id;
    std::string key_comment = "untrusted comment: minisign public key 4B657374";
    std::string sig_comment = "untrusted comment: signature from minisign secret key";
    std::string signed_data = data;
    const std::size_t comment_prefix = std::string_view("untrusted comment: ").size();

    switch (part) {
        case none: break;
        case data_part: flip(signed_data, position, mask); break;
        case key_algorithm: flip(key_record_algorithm, position, mask); break;
        case key_id: flip(key_record_id, position, mask); break;
        case key_bytes: flip(key_record_key, position, mask); break;
        case signature_algorithm: flip(sig_algorithm, position, mask); break;
        case signature_key_id: flip(sig_id, position, mask); break;
        case signature_bytes: flip(signature, position, mask); break;
        // A CR made at the line's end would read as a CR LF line end, not as a new comment.
        case trusted_comment: flip(comment, position, mask, true); break;
        case global_signature: flip(global, position, mask); break;
        case signature_untrusted_comment: {
            std::string free_text = sig_comment.substr(comment_prefix);
            flip(free_text, position, mask, true);
            sig_comment = sig_comment.substr(0, comment_prefix) + free_text;
            break;
        }
        case key_untrusted_comment: {
            std::string free_text = key_comment.substr(comment_prefix);
            flip(free_text, position, mask, true);
            key_comment = key_comment.substr(0, comment_prefix) + free_text;
            break;
        }
        case signature_unreduced: break;  // made above
        case global_unreduced: global = with_unreduced_scalar(global); break;
        case part_count: break;
    }

    const std::string eol = crlf ? "\r\n" : "\n";
    auto file = [&](std::initializer_list<std::string> lines) {
        std::string text;
        for (const std::string& line : lines) text += line + eol;
        if (no_final_line_feed) text.resize(text.size() - eol.size());
        return unpadded ? without_padding(fuzz::base64(text)) : fuzz::base64(text);
    };
    std::string public_key_file =
        file({key_comment, fuzz::base64(key_record_algorithm + key_record_id + key_record_key)});
    std::string signature_file = file({sig_comment, fuzz::base64(sig_algorithm + sig_id + signature),
                                       "trusted comment: " + comment, fuzz::base64(global)});

    auto verified = verify_minisign(signed_data, public_key_file, signature_file);
    const bool untouched = part == none || part == signature_untrusted_comment || part == key_untrusted_comment;
    if (untouched) {
        FUZZ_CHECK(verified.has_value(), "a valid signature refused; comment " + fuzz::show(comment) + ", data " +
                                             fuzz::show(data) + ", flags " + std::to_string(bytes[0]));
        FUZZ_CHECK(*verified == comment, fuzz::show(*verified) + " vs " + fuzz::show(comment));
    } else {
        FUZZ_CHECK(!verified.has_value(), "a signature changed in part " + std::to_string(part) +
                                              " accepted; comment " + fuzz::show(comment) + ", data " +
                                              fuzz::show(data));
        FUZZ_CHECK(verified.error().text == signature_failed_text, verified.error().text);
    }
    return 0;
}
