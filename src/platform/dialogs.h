#pragma once
// Native message boxes: without an owner window, or kept above one while it is shown.

#include <string>

// <windows.h> maps MessageBox to MessageBoxW; our record keeps its own name.
#ifdef MessageBox
#undef MessageBox
#endif

namespace kestrelon::platform {

struct MessageBox {
    enum class Kind { info, error };
    enum class Buttons { ok, ok_cancel };
    std::string title;
    std::string text;
    Kind kind = Kind::info;
    Buttons buttons = Buttons::ok;
    // The label of the window the box stays above (transient for it, owned by it) while
    // that window is shown; empty, or a window that is not shown: no owner.
    std::string owner = {};
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows the box on the UI thread and returns at once, from any thread; the answer is
    // discarded. Several boxes may be open at once.
    virtual void show(const MessageBox& box) = 0;
    // Shows the box on the UI thread and waits for the answer: true only for OK. Never on
    // the UI thread, where the wait could not end: a debug build stops there, a release
    // build answers false without showing anything.
    virtual bool ask(const MessageBox& box) = 0;
    // Brings every box that waits for its answer (ask) to the front, from any thread.
    virtual void raise_questions() = 0;
};

}  // namespace kestrelon::platform
