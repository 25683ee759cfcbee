#pragma once
// What a window does when the process behind its page ends: the page gets one reload, and
// a page whose process ends again is told to the user (the window stays, and so does the
// rest of the shell). An end the shell itself asked for is no fault and changes nothing.

#include <string>

namespace kestrelon::window {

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

private:
    bool reloaded_ = false;
    std::string report_text_;
};

}  // namespace kestrelon::window
