// A box nobody waits for gets a thread of its own; when none can be started the UI
// thread shows it instead, so a report about a thread that could not be started is not
// lost for the same reason. The boxes themselves are not opened here (they are modal and
// need a display; tests/win32/update_prompt.test.sh drives real ones).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "fakes/fake_platform.h"
#include "platform/win32/windows_backend.h"

namespace kestrelon {
namespace {

TEST(Win32Dialogs, ABoxGoesToAThreadOfItsOwnOrElseToTheUiThread) {
    for (bool thread_available : {true, false}) {
        fakes::FakeApplication shell;
        auto starts = std::make_shared<int>(0);
        auto dialogs = platform::make_win32_dialogs(&shell, [starts, thread_available](std::function<void()> work) {
            ++*starts;
            // The box itself is never opened: the work is dropped either way.
            return thread_available ? Result<>{} : fakes::refuse_thread_start(std::move(work));
        });
        dialogs->show(platform::MessageBox{"Kestrelon", "no thread", platform::MessageBox::Kind::error,
                                           platform::MessageBox::Buttons::ok});
        EXPECT_EQ(*starts, 1);
        EXPECT_EQ(shell.wait_for_post(std::chrono::milliseconds(0)), !thread_available)
            << (thread_available ? "a box with a thread of its own was posted as well" : "the box was lost");
    }
}

}  // namespace
}  // namespace kestrelon
