#pragma once
// The queue between the engine output reader (its one producer) and whoever waits for
// engine messages. Dropping the sender closes the queue; dropping the receiver tells the
// sender nobody listens any more.
//
// It holds message lines as text: most of what an engine says is never awaited, so a
// message is parsed only when it is taken, on the taker's thread.
//
// Messages nobody has read yet are bounded by count and by the bytes of their lines: the
// oldest go first, but the newest message always stays, however long its line. So an
// engine that talks while no request waits costs at most its longest line plus the budget.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace kestrelon {

// What a wait for an engine message says when its deadline passes first.
inline constexpr const char* channel_timeout_text = "timed out waiting on channel";

struct MessageQueueLimits {
    std::size_t messages = 1024;
    std::size_t line_bytes = 1024 * 1024;
};

struct MessageQueueState;

class MessageSender {
public:
    explicit MessageSender(std::shared_ptr<MessageQueueState> state) : state_(std::move(state)) {}
    MessageSender(MessageSender&&) noexcept = default;
    // Closes the queue this sender fed before taking over the other one.
    MessageSender& operator=(MessageSender&& other) noexcept;
    ~MessageSender();
    // Queues one message line (the reader sends only lines that `is_engine_message`
    // takes); false when the receiving end no longer exists.
    bool send_line(std::string line);
    // Queues the lines in order and empties `lines` (its capacity stays): one lock and at
    // most one wake-up for all of them.
    bool send_lines(std::vector<std::string>& lines);

private:
    std::shared_ptr<MessageQueueState> state_;
};

class MessageReceiver {
public:
    explicit MessageReceiver(std::shared_ptr<MessageQueueState> state) : state_(std::move(state)) {}
    MessageReceiver(MessageReceiver&&) noexcept = default;
    // Lets go of the queue this receiver read before taking over the other one.
    MessageReceiver& operator=(MessageReceiver&& other) noexcept;
    ~MessageReceiver();
    // The next message, waiting until `deadline`, parsed now. Errors: "timed out waiting
    // on channel", or "channel is empty and sending half is closed" as soon as the queue
    // is closed and drained.
    Result<Json> receive_until(std::chrono::steady_clock::time_point deadline);

private:
    std::shared_ptr<MessageQueueState> state_;
};

std::pair<MessageSender, MessageReceiver> make_message_queue(MessageQueueLimits limits = {});

}  // namespace kestrelon
