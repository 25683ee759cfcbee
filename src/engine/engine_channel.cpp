#include "engine/engine_channel.h"

#include <array>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "engine/engine_message.h"
#include "support/json.h"

namespace kestrelon {
namespace {

constexpr std::size_t read_buffer_size = 8192;

// Takes one line without its line feed into `messages` when it is a message. Only a
// message is copied out of the read buffer; nothing is parsed here.
void take_line(std::string_view line, std::vector<std::string>& messages) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (is_engine_message(line)) messages.emplace_back(line);
}

Error engine_code_or(const Json& message, const char* fallback) {
    const std::string* code = json_string_member(message, "code");
    return Error{code != nullptr ? *code : fallback};
}

bool acceptable_origin(const Url& url) {
    // Only the engine's own plain-HTTP loopback server, by address, never by name; the
    // parser drops a default port, so an absent port also refuses :80. Port 0 parses but
    // nothing can ever be reached there.
    return url.scheme() == "http" && url.host_kind() == Url::HostKind::ipv4 && url.host() == "127.0.0.1" &&
           url.port().has_value() && *url.port() != 0 && url.username().empty() && url.password().empty() && !url.has_opaque_path() &&
           url.path() == "/" && !url.query().has_value() && !url.fragment().has_value();
}

// `id` must be a JSON integer: 3.0 compares equal to 3 in the JSON library but is no id.
bool has_request_id(const Json& message, std::uint64_t id) {
    const Json* value = json_member(message, "id");
    if (value == nullptr) return false;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>() == id;
    if (value->is_number_integer()) {
        auto number = value->get<std::int64_t>();
        return number >= 0 && static_cast<std::uint64_t>(number) == id;
    }
    return false;
}

enum class ReaderEnd { output_ended, nobody_listens };

ReaderEnd read_lines(platform::PipeReader& stdout_pipe, MessageSender& sender) {
    std::array<char, read_buffer_size> buffer;
    std::string pending;                // the start of a line whose line feed has not arrived yet
    std::vector<std::string> messages;  // those of one read, queued together
    for (;;) {
        auto got = stdout_pipe.read(buffer);
        if (!got) return ReaderEnd::output_ended;
        if (*got == 0) {
            // A final line without its line feed still counts.
            if (!pending.empty()) take_line(pending, messages);
            if (!messages.empty()) sender.send_lines(messages);
            return ReaderEnd::output_ended;
        }
        std::string_view chunk(buffer.data(), *got);
        while (!chunk.empty()) {
            const void* found = std::memchr(chunk.data(), '\n', chunk.size());
            if (found == nullptr) {
                pending.append(chunk);
                break;
            }
            std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - chunk.data());
            if (pending.empty()) {
                take_line(chunk.substr(0, end), messages);
            } else {
                pending.append(chunk.substr(0, end));
                take_line(pending, messages);
                pending.clear();
                // A long line should not keep its memory for the rest of the engine's life.
                if (pending.capacity() > 4 * read_buffer_size) pending.shrink_to_fit();
            }
            chunk.remove_prefix(end + 1);
        }
        // One hand-over for the whole read: a waiting request is woken once for it.
        if (!messages.empty() && !sender.send_lines(messages)) return ReaderEnd::nobody_listens;
    }
}

}  // namespace

void engine_output_reader(std::unique_ptr<platform::PipeReader> stdout_pipe, MessageSender sender,
                          std::function<void()> on_end) {
    ReaderEnd end = ReaderEnd::nobody_listens;
    try {
        end = read_lines(*stdout_pipe, sender);
    } catch (const std::exception&) {
        // Out of memory for a line, most likely: the reader stops as if nobody listened.
        // The engine may well still run, so this is no sign of its end.
    }
    // Waiting requests learn at once that nothing more will come.
    { MessageSender closing = std::move(sender); }
    stdout_pipe.reset();
    if (end != ReaderEnd::output_ended || !on_end) return;
    try {
        on_end();
    } catch (const std::exception&) {
        // The wait for the engine's process still sees its end.
    }
}

Result<Url> await_ready(MessageReceiver& receiver, std::chrono::milliseconds limit) {
    auto message = receiver.receive_until(std::chrono::steady_clock::now() + limit);
    if (!message) return fail(message.error());
    const std::string* kind = json_string_member(*message, "kind");
    if (kind == nullptr || *kind != "ready") return fail(engine_code_or(*message, "KESTRELON_ENGINE_FAILED"));
    const std::string* origin = json_string_member(*message, "origin");
    if (origin == nullptr) return fail("KESTRELON_ENGINE_ORIGIN_INVALID");
    auto url = Url::parse(*origin);
    if (!url) return fail(url.error());
    if (!acceptable_origin(*url)) return fail("KESTRELON_ENGINE_ORIGIN_INVALID");
    return std::move(*url);
}

Result<> engine_request(EngineChannel& channel, std::string_view op, std::optional<std::string_view> link,
                        std::chrono::seconds limit) {
    // A line cut off earlier still sits in the pipe; anything written now would be read
    // as its continuation.
    if (channel.input_torn) return fail(channel_timeout_text);

    std::uint64_t id = ++channel.last_request_id;
    Json request = Json::object();
    request["id"] = id;
    request["link"] = link ? Json(std::string(*link)) : Json(nullptr);
    request["op"] = std::string(op);
    std::string line = write_json(request) + "\n";

    // One deadline for the write and the reply: an engine that stops reading its input
    // fails the request just as one that never answers.
    auto deadline = std::chrono::steady_clock::now() + limit;
    auto written = channel.stdin_pipe->write_until(line, deadline);
    if (!written) return fail(written.error());
    if (*written < line.size()) {
        if (*written > 0) channel.input_torn = true;
        return fail(channel_timeout_text);
    }

    for (;;) {
        auto message = channel.replies.receive_until(deadline);
        if (!message) return fail(message.error());
        const std::string* kind = json_string_member(*message, "kind");
        if (kind == nullptr || *kind != "reply" || !has_request_id(*message, id)) continue;  // stale or foreign
        const Json* ok = json_member(*message, "ok");
        if (ok != nullptr && ok->is_boolean() && ok->get<bool>()) return {};
        return fail(engine_code_or(*message, "KESTRELON_ENGINE_REQUEST_FAILED"));
    }
}

}  // namespace kestrelon
