#include "window/page_recovery.h"

namespace kestrelon::window {

PageRecovery::Step PageRecovery::page_process_ended(Cause cause) {
    if (cause == Cause::asked_by_shell) return Step::nothing;
    // Once is a mishap; a page that takes its process down again would do it for ever.
    if (!reloaded_) {
        reloaded_ = true;
        return Step::reload;
    }
    report_text_ = cause == Cause::out_of_memory ? "The page's process ran out of memory again after a reload."
                                                 : "The page's process ended again after a reload.";
    return Step::report;
}

void PageRecovery::document_committed(std::string_view address) {
    // The view's own empty page may commit after the window's first load was asked for.
    if (!address.empty() && address != "about:blank") own_document_ = true;
}

}  // namespace kestrelon::window
