#pragma once
// The two ways a launch meets the running instance, for facilities that find out in one
// pass whether to claim, hand over, or (for a launch that only asks) do neither.

#include <string>
#include <vector>

#include "platform/single_instance.h"

namespace kestrelon::platform {

class SingleInstanceMeeting : public SingleInstance {
public:
    Result<Role> acquire(const std::vector<std::string>& arguments, SecondLaunchHandler handler) final {
        auto met = meet(arguments, &handler);
        if (!met) return fail(met.error());
        return *met == Meeting::handed_over ? Role::handed_over : Role::primary;
    }

    Result<bool> hand_over_to_running(const std::vector<std::string>& arguments) final {
        auto met = meet(arguments, nullptr);
        if (!met) return fail(met.error());
        return *met == Meeting::handed_over;
    }

protected:
    enum class Meeting { claimed, handed_over, nobody_running };

    // Takes the claim (with `handler` for the launches to come), or hands `arguments` to
    // the instance that holds it. Without a handler a free claim is only looked at, never
    // kept: nobody_running.
    virtual Result<Meeting> meet(const std::vector<std::string>& arguments, SecondLaunchHandler* handler) = 0;
};

}  // namespace kestrelon::platform
