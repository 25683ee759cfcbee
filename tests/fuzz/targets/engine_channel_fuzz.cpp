// The engine's standard output, as arbitrary bytes, through the real output reader.
//
// Input: byte 0 picks how the in-memory pipe cuts the output into reads, byte 1 holds
// flags (bit 0: the stream ends with a read error instead of its end; bit 1: the
// request line cannot be written), the rest is the engine's output.
//
// Checked against a plain reference written here: the queue holds exactly the lines
// that are JSON objects tagged "kestrelon.desktop/v1", in order, whatever the read
// sizes; the first of them goes through the ready handshake and the rest answer one
// request, each with the outcome the reference predicts.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/engine_channel.h"
#include "fuzz_check.h"
#include "reference_json.h"
#include "reference_utf8.h"
#include "support/json.h"
#include "support/utf8.h"

using namespace kestrelon;

namespace {

constexpr std::string_view closed_text = "channel is empty and sending half is closed";

class MemoryPipe final : public platform::PipeReader {
public:
    MemoryPipe(std::string_view bytes, std::uint8_t cut, bool ends_in_error)
        : bytes_(bytes), cut_(cut), ends_in_error_(ends_in_error) {}

    Result<std::size_t> read(std::span<char> buffer) override {
        if (bytes_.empty()) {
            if (ends_in_error_) return fail("Input/output error");
            return std::size_t{0};
        }
        // Cut 0 hands over as much as the reader asks for; any other value gives a
        // varying short read, so lines and CR LF pairs straddle read boundaries.
        std::size_t size = buffer.size();
        if (cut_ != 0) size = 1 + (cut_ * (++reads_) * 7u) % (cut_ + 13u);
        size = std::min({size, buffer.size(), bytes_.size()});
        std::copy_n(bytes_.data(), size, buffer.data());
        bytes_.remove_prefix(size);
        return size;
    }

private:
    std::string_view bytes_;
    std::uint8_t cut_;
    bool ends_in_error_;
    unsigned reads_ = 0;
};

class RecordingWriter final : public platform::PipeWriter {
public:
    explicit RecordingWriter(bool broken) : broken_(broken) {}
    Result<std::size_t> write_until(std::string_view bytes, std::chrono::steady_clock::time_point) override {
        if (broken_) return fail("Broken pipe");
        written += bytes;
        return bytes.size();
    }
    std::string written;

private:
    bool broken_;
};

std::optional<Json> reference_message(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!fuzz::reference_utf8(line)) return std::nullopt;
    // A JSON text has no byte order mark (RFC 8259); the JSON library skips one.
    if (line.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    auto parsed = fuzz::strict_json(line);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    Json value = std::move(*parsed);
    auto protocol = value.find("protocol");
    if (protocol == value.end() || !protocol->is_string() || protocol->get<std::string>() != "kestrelon.desktop/v1")
        return std::nullopt;
    return value;
}

std::vector<Json> reference_messages(std::string_view output, bool ends_in_error) {
    std::vector<Json> messages;
    for (;;) {
        auto end = output.find('\n');
        if (end == std::string_view::npos) {
            // The final line without its line feed counts only when the stream ended.
            if (!output.empty() && !ends_in_error) {
                if (auto message = reference_message(output)) messages.push_back(std::move(*message));
            }
            return messages;
        }
        if (auto message = reference_message(output.substr(0, end))) messages.push_back(std::move(*message));
        output.remove_prefix(end + 1);
    }
}

std::vector<Json> read_through_reader(std::string_view output, std::uint8_t cut, bool ends_in_error) {
    auto [sender, receiver] = make_message_queue();
    engine_output_reader(std::make_unique<MemoryPipe>(output, cut, ends_in_error), std::move(sender));
    std::vector<Json> messages;
    auto now = std::chrono::steady_clock::now();
    for (;;) {
        auto message = receiver.receive_until(now);
        if (!message) {
            // The reader has returned, so its sender is gone: draining ends in "closed",
            // never in a time-out.
            FUZZ_CHECK(message.error().text == closed_text, message.error().text);
            return messages;
        }
        messages.push_back(std::move(*message));
    }
}

const Json* member(const Json& object, const char* name) {
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

std::string code_or(const Json& message, const char* fallback) {
    const Json* code = member(message, "code");
    return code != nullptr && code->is_string() ? code->get<std::string>() : fallback;
}

// "http://127.0.0.1:<port>/" with a port the handshake must take: any explicit port
// but 80, which the parser drops as the default. (0 passes too: it is explicit.)
bool is_plain_loopback_origin(const std::string& text, bool allow_missing_slash) {
    constexpr std::string_view prefix = "http://127.0.0.1:";
    if (!std::string_view(text).starts_with(prefix)) return false;
    std::string_view rest = std::string_view(text).substr(prefix.size());
    if (rest.ends_with('/')) rest.remove_suffix(1);
    else if (!allow_missing_slash) return false;
    if (rest.empty() || rest.size() > 5 || (rest.size() > 1 && rest.front() == '0')) return false;
    unsigned port = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    return port <= 65535 && port != 80;
}

void check_ready(const Json& first) {
    auto [sender, receiver] = make_message_queue();
    FUZZ_CHECK(sender.send_line(first.dump()), "");
    { auto closing = std::move(sender); }
    auto origin = await_ready(receiver, std::chrono::milliseconds(0));

    const Json* kind = member(first, "kind");
    if (kind == nullptr || !kind->is_string() || kind->get<std::string>() != "ready") {
        FUZZ_CHECK(!origin && origin.error().text == code_or(first, "KESTRELON_ENGINE_FAILED"), first.dump());
        return;
    }
    const Json* text = member(first, "origin");
    if (text == nullptr || !text->is_string()) {
        FUZZ_CHECK(!origin && origin.error().text == "KESTRELON_ENGINE_ORIGIN_INVALID", first.dump());
        return;
    }
    if (origin) {
        // Whatever the engine wrote, what is accepted serialises as the plain form.
        FUZZ_CHECK(is_plain_loopback_origin(origin->href(), false), origin->href() + " from " + text->dump());
    } else if (is_plain_loopback_origin(text->get<std::string>(), true)) {
        FUZZ_CHECK(false, "plain origin refused: " + text->dump() + ": " + origin.error().text);
    }
}

void check_request(std::vector<Json> messages, bool broken_input) {
    auto [sender, receiver] = make_message_queue();
    for (auto& message : messages) FUZZ_CHECK(sender.send_line(message.dump()), "");
    { auto closing = std::move(sender); }

    auto writer = std::make_unique<RecordingWriter>(broken_input);
    RecordingWriter& input = *writer;
    EngineChannel channel{nullptr, std::move(receiver), std::move(writer), 0};
    auto outcome = engine_request(channel, "deep-link", std::string_view("kestrelon://install/a-1"), std::chrono::seconds(0));
    FUZZ_CHECK(channel.last_request_id == 1, "");

    if (broken_input) {
        FUZZ_CHECK(!outcome && outcome.error().text == "Broken pipe", "");
        return;
    }
    FUZZ_CHECK(input.written == R"({"id":1,"link":"kestrelon://install/a-1","op":"deep-link"})"
                                "\n",
               input.written);

    // The first reply to id 1: `id` must be the JSON integer 1, never 1.0 or "1".
    for (const Json& message : messages) {
        const Json* kind = member(message, "kind");
        const Json* id = member(message, "id");
        if (kind == nullptr || *kind != Json("reply") || id == nullptr || !id->is_number_integer() ||
            id->dump() != "1")
            continue;
        const Json* ok = member(message, "ok");
        if (ok != nullptr && ok->is_boolean() && ok->get<bool>()) {
            FUZZ_CHECK(outcome.has_value(), message.dump() + " gave " + outcome.error().text);
        } else {
            FUZZ_CHECK(!outcome && outcome.error().text == code_or(message, "KESTRELON_ENGINE_REQUEST_FAILED"),
                       message.dump());
        }
        return;
    }
    FUZZ_CHECK(!outcome && outcome.error().text == closed_text,
               outcome ? std::string("accepted without a reply") : outcome.error().text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t cut = data[0];
    const bool ends_in_error = (data[1] & 1) != 0;
    const bool broken_input = (data[1] & 2) != 0;
    std::string_view output(reinterpret_cast<const char*>(data + 2), size - 2);

    FUZZ_CHECK(is_valid_utf8(output) == fuzz::reference_utf8(output), fuzz::show(output));

    std::vector<Json> expected = reference_messages(output, ends_in_error);
    std::vector<Json> queued = read_through_reader(output, cut, ends_in_error);
    for (const Json& message : queued) {
        FUZZ_CHECK(message.is_object() && message.contains("protocol") &&
                       message["protocol"] == Json("kestrelon.desktop/v1"),
                   message.dump());
    }
    FUZZ_CHECK(queued == expected, "queued " + std::to_string(queued.size()) + ", expected " +
                                       std::to_string(expected.size()) + " for " + fuzz::show(output));
    if (cut != 0) {
        // The read sizes must not change what is delivered.
        FUZZ_CHECK(read_through_reader(output, 0, ends_in_error) == queued, fuzz::show(output));
    }

    if (!queued.empty()) {
        check_ready(queued.front());
        check_request(std::vector<Json>(queued.begin() + 1, queued.end()), broken_input);
    }
    return 0;
}
