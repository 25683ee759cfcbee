// Opens addresses with the desktop's default handler through GIO.

#include <gio/gio.h>

#include <string>

#include "platform/gtk/gtk_facilities.h"

namespace kestrelon::platform {
namespace {

class GioOpener final : public Opener {
public:
    // Success means that a handler was launched, not that it managed to show the address. There is
    // no launch context to pass, hence the null.
    Result<> open_url(const std::string& url) override {
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
        // The text is copied before the error that owns it is freed.
        std::string text = error != nullptr ? error->message : "could not open " + url;
        if (error != nullptr) g_error_free(error);
        return fail(text);
    }
};

}  // namespace

std::unique_ptr<Opener> make_gio_opener() { return std::make_unique<GioOpener>(); }

}  // namespace kestrelon::platform
