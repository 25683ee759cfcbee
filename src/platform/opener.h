#pragma once
// Opens an address in the system's default browser.

#include <string>

#include "support/result.h"

namespace kestrelon::platform {

class Opener {
public:
    virtual ~Opener() = default;
    virtual Result<> open_url(const std::string& url) = 0;
};

}  // namespace kestrelon::platform
