#pragma once
// One running instance per user; later launches hand their argument vector over.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/result.h"

namespace kestrelon::platform {

// Called in the running instance with a later launch's argument vector (element 0 the
// executable) and its working directory: on any thread (the Windows facility calls it
// from the thread that serves its pipe), and as soon as this is the running instance,
// before acquire() has returned at times. The receiver keeps what comes before it can act.
using SecondLaunchHandler =
    std::function<void(std::vector<std::string> arguments, std::filesystem::path working_directory)>;

class SingleInstance {
public:
    enum class Role { primary, handed_over };
    virtual ~SingleInstance() = default;
    // Finds the place where this user's launches meet. When that fails, this launch
    // cannot tell whether another instance runs: it is a failed start, not a failed
    // hand-over. acquire() prepares by itself when this was not called.
    virtual Result<> prepare() = 0;
    // Becomes the running instance, or hands `arguments` to the one that runs.
    virtual Result<Role> acquire(const std::vector<std::string>& arguments, SecondLaunchHandler handler) = 0;
    // Hands `arguments` to the running instance without ever becoming it: true once handed
    // over, false when no instance runs. Nothing is claimed or listened on meanwhile, so
    // no later launch can hand its own arguments to this one. Bounded like acquire();
    // prepares by itself when prepare() was not called.
    virtual Result<bool> hand_over_to_running(const std::vector<std::string>& arguments) = 0;
    // Stops being the running instance: no later launch reaches this process any more,
    // and the next one becomes the running instance itself. Hand-overs already on their
    // way are still delivered. UI thread; nothing happens when this is not the primary.
    virtual void release() = 0;
};

}  // namespace kestrelon::platform
