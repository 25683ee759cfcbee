#pragma once
// Whether the engine still runs as far as the shell can tell, and who must hear when it
// ends without having been asked to. Shared by the engine's two watchers (the output
// reader at the end of its stream, the wait for its process), the engine shutdown, the
// install workers and the main window's navigation handler. Thread-safe.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace kestrelon {

class EngineLifecycle {
public:
    // Told once of an end nobody asked for, with the exit code when it is known. It runs
    // under the lifecycle's lock, so it must only hand the news on (post it), never wait.
    using EndHandler = std::function<void(std::optional<int> exit_code)>;

    // An end seen before this call is told at once.
    void on_unasked_end(EndHandler handler);
    // Nothing is told from now on; waits for a telling under way.
    void forget_handler();

    // True until the engine is seen to end. Its origin is trusted only meanwhile: once the
    // engine has ended, any program may be serving on its port.
    bool running() const;

    // The engine's output has closed: it counts as ended from now on, though its exit
    // code may follow.
    void output_closed();
    // The engine's process has ended (its exit code, when known).
    void process_ended(std::optional<int> exit_code);

    // Around every engine shutdown. While one runs, the end it asks for is no news; an end
    // seen during a shutdown that then fails is told when it fails. After a shutdown that
    // stopped the engine nothing is told: the shell is on its way out.
    void shutdown_started();
    void shutdown_finished(bool engine_stopped);
    bool shutting_down() const;
    // True once a shutdown has stopped the engine, until still_here_after_stop.
    bool stopped_on_request() const;
    // For a request not sent yet, which found a shutdown under way (and let it go first):
    // waits until no shutdown runs, at most `limit`. True when one has stopped the engine
    // and the shell is on its way out, so the request gives up; false when it may go on
    // (the shutdown failed and the shell stays up).
    bool gives_way_to_shutdown(std::chrono::milliseconds limit);
    // The shell is still here a while after a shutdown stopped the engine (an update whose
    // installer did not start): the end is told after all.
    void still_here_after_stop();

private:
    void tell_if_due();

    mutable std::mutex mutex_;
    std::condition_variable shutdowns_changed_;
    EndHandler handler_;
    bool ended_ = false;
    bool process_seen_ending_ = false;
    std::optional<int> exit_code_;
    int shutdowns_ = 0;
    bool stopped_on_request_ = false;
    bool told_ = false;
};

}  // namespace kestrelon
