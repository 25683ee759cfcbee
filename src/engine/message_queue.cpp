#include "engine/message_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace kestrelon {

struct QueuedMessage {
    Json message;
    std::size_t line_bytes;
};

struct MessageQueueState {
    explicit MessageQueueState(MessageQueueLimits limits_) : limits(limits_) {}
    const MessageQueueLimits limits;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QueuedMessage> messages;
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
    if (!state) return;
    {
        std::lock_guard lock(state->mutex);
        state->sender_gone = true;
    }
    state->changed.notify_all();
}

void close_receiving_half(const std::shared_ptr<MessageQueueState>& state) {
    if (!state) return;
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

bool MessageSender::send(Json message, std::size_t line_bytes) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->receiver_gone) return false;
        state_->messages.push_back(QueuedMessage{std::move(message), line_bytes});
        state_->line_bytes += line_bytes;
        // A waiting request reads faster than the reader parses, so in practice only
        // messages nobody waits for are ever dropped here.
        auto& queued = state_->messages;
        while (queued.size() > state_->limits.messages ||
               (queued.size() > 1 && state_->line_bytes > state_->limits.line_bytes)) {
            state_->line_bytes -= queued.front().line_bytes;
            queued.pop_front();
        }
    }
    state_->changed.notify_one();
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
    std::unique_lock lock(state_->mutex);
    bool ready = state_->changed.wait_until(
        lock, deadline, [&] { return !state_->messages.empty() || state_->sender_gone; });
    if (!state_->messages.empty()) {
        QueuedMessage next = std::move(state_->messages.front());
        state_->messages.pop_front();
        state_->line_bytes -= next.line_bytes;
        return std::move(next.message);
    }
    if (!ready) return fail(channel_timeout_text);
    return fail("channel is empty and sending half is closed");
}

}  // namespace kestrelon
