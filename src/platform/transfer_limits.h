#pragma once
// The deadlines and the minimum progress of one HTTP request, kept the same way by both
// transports: they report each body piece and the length each answer announces, ask
// whether a limit is broken, and the transport that can only wait with a time-out asks
// when the next one could break.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "platform/updater_transport.h"

namespace kestrelon::platform {

class TransferLimits {
public:
    using Clock = std::chrono::steady_clock;
    enum class Broken { none, deadline, progress, announced_length, unannounced_length };

    TransferLimits(const HttpRequest& request, Clock::time_point start)
        : deadline_(request.deadline),
          progress_(request.min_progress),
          unannounced_deadline_(request.unannounced_deadline),
          start_(start) {
        samples_.push_back({start, 0});
    }

    // `bytes` more of the body arrived at `now`.
    void received(std::uint64_t bytes, Clock::time_point now) {
        total_ += bytes;
        if (progress_.bytes == 0) return;
        // Pieces close together share one sample, credited at the later time: a window
        // then counts at least what truly arrived in it, so the check errs towards the
        // host, and a fast transfer keeps a few dozen samples, not one per piece.
        auto grain = std::chrono::duration_cast<Clock::duration>(progress_.window) / 64;
        if (samples_.size() >= 2 && now - samples_[samples_.size() - 2].at < grain) {
            samples_.back() = {now, total_};
        } else {
            samples_.push_back({now, total_});
        }
        // Only the last sample at or before the window's start is still needed.
        while (samples_.size() >= 2 && samples_[1].at <= now - progress_.window) samples_.pop_front();
    }

    // The length the answer announced, or none. Each answer's headers say it again (a
    // redirect announces its own), and the last word counts.
    void announced(std::optional<std::uint64_t> length) { announced_ = length; }

    Broken broken(Clock::time_point now) const {
        if (deadline_.count() > 0 && now - start_ >= deadline_) return Broken::deadline;
        if (progress_.bytes == 0) return Broken::none;
        if (auto bound = length_bound(); bound && now >= bound->at) return bound->which;
        if (now - start_ < progress_.window) return Broken::none;
        // What had arrived by the window's start: the last sample at or before it.
        std::uint64_t before = 0;
        for (const Sample& sample : samples_) {
            if (sample.at > now - progress_.window) break;
            before = sample.total;
        }
        return total_ - before < progress_.bytes ? Broken::progress : Broken::none;
    }

    struct Break {
        Clock::time_point at;
        Broken which;
    };

    // The first time a limit breaks if nothing more arrives; none when none can.
    std::optional<Break> next_break() const {
        std::optional<Break> next;
        auto consider = [&](std::optional<Break> candidate) {
            if (candidate && (!next || candidate->at < next->at)) next = candidate;
        };
        if (deadline_.count() > 0) next = Break{start_ + deadline_, Broken::deadline};
        if (progress_.bytes != 0) {
            consider(length_bound());
            // The window falls short once its start has passed the first sample that
            // leaves less than the minimum after it; the last sample always does.
            for (const Sample& sample : samples_) {
                if (total_ - sample.total >= progress_.bytes) continue;
                consider(Break{sample.at + progress_.window, Broken::progress});
                break;
            }
        }
        return next;
    }

    std::string text(Broken which) const {
        switch (which) {
            case Broken::deadline:
                return "the answer did not arrive in full within " + seconds_text(deadline_);
            case Broken::progress:
                return "the download brought less than " + bytes_text(progress_.bytes) + " in " +
                       seconds_text(progress_.window);
            case Broken::announced_length:
                return "the download did not finish within " + seconds_text(length_time()) +
                       ", the time its announced " + std::to_string(announced_.value_or(0)) + " bytes take at " +
                       bytes_text(progress_.bytes) + " in " + seconds_text(progress_.window);
            case Broken::unannounced_length:
                return "the download did not finish within " + seconds_text(unannounced_deadline_) +
                       ", the most an answer that announces no length may take";
            case Broken::none:
                break;
        }
        return "";
    }

private:
    struct Sample {
        Clock::time_point at;
        std::uint64_t total;
    };

    // The announced length at the minimum progress, and one window for the start.
    std::chrono::seconds length_time() const {
        std::uint64_t length = announced_.value_or(0);
        // Rounded up, and one for the start.
        std::uint64_t windows = length / progress_.bytes + (length % progress_.bytes != 0 ? 1 : 0) + 1;
        // Clamped to about 136 years, so that an absurd length cannot overflow the clock.
        constexpr std::uint64_t most_seconds = std::uint64_t{1} << 32;
        auto window = static_cast<std::uint64_t>(std::max<std::int64_t>(1, progress_.window.count()));
        return std::chrono::seconds(static_cast<std::int64_t>(std::min(windows, most_seconds / window) * window));
    }

    std::optional<Break> length_bound() const {
        if (announced_) return Break{start_ + length_time(), Broken::announced_length};
        if (unannounced_deadline_.count() > 0) return Break{start_ + unannounced_deadline_, Broken::unannounced_length};
        return std::nullopt;
    }

    static std::string seconds_text(std::chrono::seconds duration) {
        return std::to_string(duration.count()) + (duration.count() == 1 ? " second" : " seconds");
    }

    static std::string bytes_text(std::uint64_t bytes) {
        if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
        return std::to_string(bytes) + " bytes";
    }

    std::chrono::seconds deadline_;
    MinimumProgress progress_;
    std::chrono::seconds unannounced_deadline_;
    Clock::time_point start_;
    std::optional<std::uint64_t> announced_;
    std::uint64_t total_ = 0;
    std::deque<Sample> samples_;
};

}  // namespace kestrelon::platform
