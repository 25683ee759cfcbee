#pragma once
// What a window does when the process behind its page ends: the page gets one reload, and
// a page whose process ends again is told to the user (the window stays, and so does the
// rest of the shell). An end the shell itself asked for is no fault and changes nothing.
// A view starts on an empty page, and a process that ends before the window's first page
// has committed leaves only that page to reload: the window's address is loaded instead.

#include <string>
#include <string_view>

namespace kestrelon::window {

// The line on standard error with every Step::reload, so that a page that went blank or
// came back can be told from one that never ended.
inline constexpr const char* page_reload_note = "the page's process ended; loading the page again";

class PageRecovery {
public:
    enum class Cause {
        ended,           // crashed, or was killed by someone else
        out_of_memory,   // the webview ended it for using too much memory
        asked_by_shell,  // the shell ended it (to leave a page it no longer trusts)
    };
    enum class Step { nothing, reload, report };

    // The page's process has ended. With Step::report, `report_text()` says why.
    Step page_process_ended(Cause cause);

    // The detail for the user once the page could not be kept going.
    const std::string& report_text() const { return report_text_; }

    // A new document committed in the view at `address`.
    void document_committed(std::string_view address);
    // With Step::reload: what to load, given the address the window last asked its view
    // for: that address, or empty to reload the page shown.
    std::string_view address_to_load(std::string_view asked) const { return own_document_ ? "" : asked; }

private:
    bool reloaded_ = false;
    bool own_document_ = false;
    std::string report_text_;
};

}  // namespace kestrelon::window
