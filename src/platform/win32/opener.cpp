// Opens http and https addresses in the default browser; nothing else is handed to the
// system shell, so a page can never make it run a file or another scheme's handler.

#include "platform/win32/shell_execute.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_backend.h"

namespace kestrelon::platform {
namespace {

class ShellOpener : public Opener {
public:
    Result<> open_url(const std::string& url) override {
        if (!url.starts_with("http://") && !url.starts_with("https://")) return fail("only http and https addresses are opened");
        return win32::shell_open(win32::widen(url), L"");
    }
};

}  // namespace

std::unique_ptr<Opener> make_win32_opener() { return std::make_unique<ShellOpener>(); }

}  // namespace kestrelon::platform
