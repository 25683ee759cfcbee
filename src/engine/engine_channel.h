#pragma once
// The JSON-lines channel with the engine: the output reader, the ready handshake and
// numbered requests.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/desktop.h"
#include "engine/message_queue.h"
#include "platform/process.h"
#include "support/result.h"
#include "support/url.h"

namespace kestrelon {

inline constexpr std::chrono::milliseconds ready_limit{18'000};

// The only reader of the engine's standard output; runs on its own thread until the
// output ends, queueing every line tagged "kestrelon.desktop/v1". When the output ends (or
// cannot be read) it closes the queue, then calls `on_end`.
void engine_output_reader(std::unique_ptr<platform::PipeReader> stdout_pipe, MessageSender sender,
                          std::function<void()> on_end = {});

// Waits for the ready message and checks its origin. `limit` is 18 s in the product.
Result<Url> await_ready(MessageReceiver& receiver, std::chrono::milliseconds limit = ready_limit);

// Sends one request (the caller holds the engine mutex) and waits for its reply. The
// write and the wait share one deadline, `limit` from the call.
Result<> engine_request(EngineChannel& channel, std::string_view op, std::optional<std::string_view> link,
                        std::chrono::seconds limit);

}  // namespace kestrelon
