#pragma once
// One running instance per user; later launches hand their argument vector over.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/result.h"

namespace kestrelon::platform {

// Called on the UI thread of the running instance with a later launch's argument
// vector (element 0 the executable) and its working directory.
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
    // Becomes the running instance, or hands `arguments` to the one that runs. Messages
    // that arrive before the event loop runs are kept and delivered once it does.
    virtual Result<Role> acquire(const std::vector<std::string>& arguments, SecondLaunchHandler handler) = 0;
    // Stops being the running instance: no later launch reaches this process any more,
    // and the next one becomes the running instance itself. Hand-overs already on their
    // way are still delivered. UI thread; nothing happens when this is not the primary.
    virtual void release() = 0;
};

}  // namespace kestrelon::platform
