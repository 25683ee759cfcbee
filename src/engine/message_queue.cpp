/*
 * A bounded queue of text lines between one sending and one receiving half, which share a single
 * state. Sending does not wait for room: the oldest lines make way for new ones. Each half marks
 * itself gone when it is destroyed or assigned over, which is how the other learns of it. Lines
 * become JSON only when they are received.
 */
#include "engine/message_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace kestrelon {

// The mutex guards everything here except the constant limits. Whoever adds or removes a line must
// adjust line_bytes in the same locked section.
struct MessageQueueState {
    explicit MessageQueueState(MessageQueueLimits limits_) : limits(limits_) {}
    const MessageQueueLimits limits;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> messages;
    std::size_t line_bytes = 0;  // of everything in `messages`
    bool sender_gone = false;
    bool receiver_gone = false;
};

std::pair<MessageSender, MessageReceiver> make_message_queue(MessageQueueLimits limits) {
    auto state = std::make_shared<MessageQueueState>(limits);
    return {MessageSender(state), MessageReceiver(state)};
}

namespace {

void close_sending_half(const std::shared_ptr<MessageQueueState>& state) {
    // A half that has been moved from holds no state and has nothing to close.
    if (!state) return;
    {
        std::lock_guard lock(state->mutex);
        state->sender_gone = true;
    }
    state->changed.notify_all();
}

void close_receiving_half(const std::shared_ptr<MessageQueueState>& state) {
    if (!state) return;
    // No wake-up is needed: only the receiver waits on the condition variable.
    std::lock_guard lock(state->mutex);
    state->receiver_gone = true;
    // Nobody will read what is queued; free it now rather than with the sender.
    state->messages.clear();
    state->line_bytes = 0;
}

}  // namespace

MessageSender::~MessageSender() { close_sending_half(state_); }

MessageSender& MessageSender::operator=(MessageSender&& other) noexcept {
    if (this != &other) {
        close_sending_half(state_);
        state_ = std::move(other.state_);
    }
    return *this;
}

bool MessageSender::send_line(std::string line) {
    std::vector<std::string> one;
    one.push_back(std::move(line));
    return send_lines(one);
}

bool MessageSender::send_lines(std::vector<std::string>& lines) {
    std::vector<std::string> dropped;  // freed outside the lock
    {
        std::lock_guard lock(state_->mutex);
        if (state_->receiver_gone) return false;
        auto& queued = state_->messages;
        for (std::string& line : lines) {
            // Counted before the move below, which leaves the string's size unspecified. With a
            // limit of 100 bytes and lines of 40 and 50 queued, a line of 30 makes 120, so the 40
            // goes and 80 stay. A single line of 150 pushes out all others but is itself kept.
            state_->line_bytes += line.size();
            queued.push_back(std::move(line));
            // Only messages nobody waits for pile up here: a waiting request takes each
            // one as it comes.
            while (queued.size() > state_->limits.messages ||
                   (queued.size() > 1 && state_->line_bytes > state_->limits.line_bytes)) {
                state_->line_bytes -= queued.front().size();
                dropped.push_back(std::move(queued.front()));
                queued.pop_front();
            }
        }
    }
    const bool any = !lines.empty();
    lines.clear();
    if (any) state_->changed.notify_one();
    return true;
}

MessageReceiver::~MessageReceiver() { close_receiving_half(state_); }

MessageReceiver& MessageReceiver::operator=(MessageReceiver&& other) noexcept {
    if (this != &other) {
        close_receiving_half(state_);
        state_ = std::move(other.state_);
    }
    return *this;
}

Result<Json> MessageReceiver::receive_until(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        std::string line;
        {
            std::unique_lock lock(state_->mutex);
            bool ready = state_->changed.wait_until(
                lock, deadline, [&] { return !state_->messages.empty() || state_->sender_gone; });
            // Emptiness is tested first, so lines queued before the sender closed, or already
            // there when the deadline passed, are still delivered.
            if (state_->messages.empty()) {
                if (!ready) return fail(channel_timeout_text);
                return fail("channel is empty and sending half is closed");
            }
            line = std::move(state_->messages.front());
            state_->messages.pop_front();
            state_->line_bytes -= line.size();
        }
        // The reader has checked the line already; the parse happens here, on the
        // taker's thread, and a line that is no JSON after all is passed over.
        Json message = Json::parse(line.begin(), line.end(), nullptr, false);
        // A line passed over leads to another wait with the same deadline, so bad lines cannot
        // prolong the call.
        if (!message.is_discarded()) return message;
    }
}

}  // namespace kestrelon
