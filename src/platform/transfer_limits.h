#pragma once
// The deadline and the minimum rate of one HTTP request, kept the same way by both
// transports: they report each body piece, ask whether a limit is broken, and the
// transport that can only wait with a time-out asks when the next one could break.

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
    enum class Broken { none, deadline, rate };

    TransferLimits(const HttpRequest& request, Clock::time_point start)
        : deadline_(request.deadline), rate_(request.min_rate), start_(start) {
        samples_.push_back({start, 0});
    }

    // `bytes` more of the body arrived at `now`.
    void received(std::uint64_t bytes, Clock::time_point now) {
        total_ += bytes;
        if (rate_.bytes_per_second == 0) return;
        // Pieces close together share one sample, credited at the later time: a window
        // then counts at least what truly arrived in it, so the check errs towards the
        // host, and a fast transfer keeps a few dozen samples, not one per piece.
        auto grain = std::chrono::duration_cast<Clock::duration>(rate_.window) / 64;
        if (samples_.size() >= 2 && now - samples_[samples_.size() - 2].at < grain) {
            samples_.back() = {now, total_};
        } else {
            samples_.push_back({now, total_});
        }
        // Only the last sample at or before the window's start is still needed.
        while (samples_.size() >= 2 && samples_[1].at <= now - rate_.window) samples_.pop_front();
    }

    Broken broken(Clock::time_point now) const {
        if (deadline_.count() > 0 && now - start_ >= deadline_) return Broken::deadline;
        if (rate_.bytes_per_second == 0 || now - start_ < rate_.window) return Broken::none;
        // What had arrived by the window's start: the last sample at or before it.
        std::uint64_t before = 0;
        for (const Sample& sample : samples_) {
            if (sample.at > now - rate_.window) break;
            before = sample.total;
        }
        return total_ - before < needed() ? Broken::rate : Broken::none;
    }

    struct Break {
        Clock::time_point at;
        Broken which;
    };

    // The first time a limit breaks if nothing more arrives; none when none can.
    std::optional<Break> next_break() const {
        std::optional<Break> next;
        if (deadline_.count() > 0) next = Break{start_ + deadline_, Broken::deadline};
        if (rate_.bytes_per_second != 0) {
            // The window falls short once its start has passed the first sample that
            // leaves less than the minimum after it; the last sample always does.
            for (const Sample& sample : samples_) {
                if (total_ - sample.total >= needed()) continue;
                Clock::time_point at = sample.at + rate_.window;
                if (!next || at < next->at) next = Break{at, Broken::rate};
                break;
            }
        }
        return next;
    }

    std::string text(Broken which) const {
        if (which == Broken::deadline) return "the answer did not arrive in full within " + seconds_text(deadline_);
        return "the download was slower than " + rate_text(rate_.bytes_per_second) + " over " +
               seconds_text(rate_.window);
    }

private:
    struct Sample {
        Clock::time_point at;
        std::uint64_t total;
    };

    std::uint64_t needed() const {
        return rate_.bytes_per_second * static_cast<std::uint64_t>(rate_.window.count());
    }

    static std::string seconds_text(std::chrono::seconds duration) {
        return std::to_string(duration.count()) + (duration.count() == 1 ? " second" : " seconds");
    }

    static std::string rate_text(std::uint64_t bytes_per_second) {
        if (bytes_per_second % 1024 == 0) return std::to_string(bytes_per_second / 1024) + " KiB/s";
        return std::to_string(bytes_per_second) + " bytes/s";
    }

    std::chrono::seconds deadline_;
    MinimumRate rate_;
    Clock::time_point start_;
    std::uint64_t total_ = 0;
    std::deque<Sample> samples_;
};

}  // namespace kestrelon::platform
