#pragma once
// The managed state of a running shell and the engine-side state it owns.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "engine/engine_lifecycle.h"
#include "engine/message_queue.h"
#include "engine/poisonable_mutex.h"
#include "platform/lock_file.h"
#include "platform/process.h"
#include "support/url.h"

namespace kestrelon {

// Touched only under the `engine` mutex of `Desktop`.
struct EngineChannel {
    // Shared with the thread that waits for the engine's end.
    std::shared_ptr<platform::ChildProcess> child;
    MessageReceiver replies;
    std::unique_ptr<platform::PipeWriter> stdin_pipe;
    std::uint64_t last_request_id = 0;
    // Set once a request line was cut off part-way by its deadline: the engine would take
    // the next line as the rest of that one, so nothing more is written to it.
    bool input_torn = false;
};

struct Desktop {
    Url origin;
    std::filesystem::path preferences_path;
    // Held until an orderly engine stop has ended the engine (under the engine mutex), or
    // the process ends.
    std::unique_ptr<platform::LockFile> lock_file;
    PoisonableMutex<EngineChannel> engine;
    bool updates_enabled = false;
    bool close_to_tray = true;  // UI thread only
    std::atomic<bool> busy{false};
    // Whether the engine still runs; shared with the threads that watch for its end.
    std::shared_ptr<EngineLifecycle> lifecycle = std::make_shared<EngineLifecycle>();
    // Install links handed to a worker and not answered yet: the same link is not queued
    // twice.
    std::mutex links_mutex;
    std::set<std::string> waiting_links;  // under links_mutex

    Desktop(Url origin_, std::filesystem::path preferences_path_, std::unique_ptr<platform::LockFile> lock_file_,
            EngineChannel channel, bool updates_enabled_, bool close_to_tray_)
        : origin(std::move(origin_)),
          preferences_path(std::move(preferences_path_)),
          lock_file(std::move(lock_file_)),
          engine(std::move(channel)),
          updates_enabled(updates_enabled_),
          close_to_tray(close_to_tray_) {}
    // A watcher that outlives the record (in tests) must not reach into what it owned.
    ~Desktop() { lifecycle->forget_handler(); }
};

}  // namespace kestrelon
