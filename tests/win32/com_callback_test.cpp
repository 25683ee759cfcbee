// The shell's handler objects by the rules of COM: they answer for IUnknown and their own
// interface only, and go exactly when the last reference does.
#include <gtest/gtest.h>

#include <memory>

#include "platform/win32/com_callback.h"

namespace kestrelon::platform::win32 {
namespace {

TEST(ComCallback, AnswersOnlyForIUnknownAndItsOwnInterface) {
    auto handler = make_callback<wv2::ICoreWebView2*, wv2::ICoreWebView2NavigationStartingEventArgs*>(
        [](wv2::ICoreWebView2*, wv2::ICoreWebView2NavigationStartingEventArgs*) { return S_OK; });
    void* object = nullptr;
    ASSERT_EQ(handler->QueryInterface(IID_IUnknown, &object), S_OK);
    EXPECT_EQ(object, handler.get());
    static_cast<IUnknown*>(object)->Release();
    ASSERT_EQ(handler->QueryInterface(wv2::iid_navigation_starting, &object), S_OK);
    static_cast<IUnknown*>(object)->Release();
    // Another handler's interface has another vtable: the answer must be no, and nothing.
    for (const GUID& other : {wv2::iid_new_window_requested, wv2::iid_controller_completed, IID_IDispatch}) {
        object = reinterpret_cast<void*>(1);
        EXPECT_EQ(handler->QueryInterface(other, &object), E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);
    }
    EXPECT_EQ(handler->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST(ComCallback, GoesWithItsLastReference) {
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    auto handler = make_callback<HRESULT, wv2::ICoreWebView2Controller*>(
        [captured = std::move(captured)](HRESULT, wv2::ICoreWebView2Controller*) { return ++*captured, S_OK; });
    // What a runtime does with a completion handler: hold it, call it, let go.
    wv2::ControllerCompletedHandler* held = handler.get();
    EXPECT_EQ(held->AddRef(), 2u);
    EXPECT_EQ(held->Invoke(S_OK, nullptr), S_OK);
    EXPECT_EQ(held->Release(), 1u);
    EXPECT_FALSE(watch.expired());
    handler.reset();  // the shell's own reference
    EXPECT_TRUE(watch.expired()) << "the handler and what it captured are freed";
}

}  // namespace
}  // namespace kestrelon::platform::win32
