/*
 * Until open() sets app_, delivered arguments collect in waiting_; from then on they are posted
 * straight to the App's UI thread, with mutex_ guarding that switch.
 */
#include "app/hand_over_inbox.h"

#include <cassert>
#include <utility>

#include "links/launch_arguments.h"

namespace kestrelon {
namespace {

void post_to(App& app, std::vector<std::string> arguments) {
    // The task owns its arguments but only refers to the App, which must therefore outlive it.
    app.shell.post([&app, arguments = std::move(arguments)] { handle_launch_arguments(app, arguments); });
}

}  // namespace

void HandOverInbox::deliver(std::vector<std::string> arguments) {
    std::lock_guard lock(mutex_);
    if (app_ != nullptr) {
        post_to(*app_, std::move(arguments));
    } else if (waiting_.size() < max_waiting) {
        waiting_.push_back(std::move(arguments));
    }
}

// Posting under the lock keeps the order: nothing delivered meanwhile overtakes these.
void HandOverInbox::open(App& app) {
    assert(app.shell.on_ui_thread());
    std::lock_guard lock(mutex_);
    // A repeated open() changes nothing: the first App stays the target.
    if (app_ != nullptr) return;
    for (auto& arguments : waiting_) post_to(app, std::move(arguments));
    waiting_.clear();
    app_ = &app;
}

}  // namespace kestrelon
