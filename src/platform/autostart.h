#pragma once
// Sign-in start of the running executable with fixed arguments.

#include <string>
#include <vector>

#include "support/result.h"

namespace kestrelon::platform {

class Autostart {
public:
    virtual ~Autostart() = default;
    virtual Result<bool> is_enabled() = 0;
    virtual Result<> enable() = 0;
    // Succeeds also when there was no registration.
    virtual Result<> disable() = 0;
};

}  // namespace kestrelon::platform
