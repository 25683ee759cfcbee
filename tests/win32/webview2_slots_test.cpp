// Our WebView2 declarations land on the vtable slots of Microsoft's WebView2.h (the 1.0
// SDK's MIDL output), for every method the shell calls or the runtime calls on us. The
// expected numbers were read off that header, counting QueryInterface, AddRef and
// Release as slots 0 to 2; a method added out of order, or one left out before another,
// moves the slots after it and fails here. (The stand-in runtime cannot catch that: it
// is built from the same declarations.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/webview2_interfaces.h"

namespace kestrelon::platform::win32 {
namespace {

// GCC (the Itanium C++ ABI, also on Windows) represents a pointer to a virtual member
// function as 1 plus the method's byte offset in the vtable.
template <typename Method>
long slot_of(Method method) {
    // Mirrors the two words of a member function pointer under that ABI: first the function
    // address or the encoded vtable offset, then the adjustment applied to the this pointer. The
    // slot is worked out from the first word alone; the second is here so that the layout and size
    // match.
    struct Representation {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    };
    // Stops the build under an ABI whose member pointers have another size, where the copy below
    // would read past the source or leave part of it behind. Equal size is needed but does not
    // prove the encoding, so the arithmetic below still rests on the Itanium rule.
    static_assert(sizeof(Method) == sizeof(Representation));
    Representation raw;
    // The language has no cast from a member function pointer to an integer, so the bytes are
    // copied out. This fills both words, which is why the struct can start uninitialized.
    std::memcpy(&raw, &method, sizeof raw);
    // A virtual method's byte offset is a multiple of the pointer size, so adding 1 makes the word
    // odd, while a plain function's aligned address is even. The -1 can equal no expected number
    // in the table, since those start at 3, so a method that lost its virtual fails its row
    // instead of yielding a meaningless slot.
    if ((raw.pointer & 1) == 0) return -1;  // not a virtual function
    // Takes the 1 off and turns bytes into entries. With 8-byte pointers, the method in slot 3
    // sits at offset 24 and is represented as 25, and (25 - 1) / 8 gives 3 again.
    return static_cast<long>((raw.pointer - 1) / sizeof(void*));
}

// One row of the table, filled by position. Both numbers are of type long, so the compiler will
// not notice if they are swapped.
struct Slot {
    // Used only as the label of a failure, so it may be shortened, as the event argument rows do.
    // It points to a string literal and owns nothing.
    const char* method;
    // Measured from our declaration by slot_of, so it follows any edit to the interface header.
    long declared;
    // Must stay a literal taken from Microsoft's header. Copying the measured value here to make a
    // row pass would compare our declarations with themselves.
    long microsoft;
};

TEST(WebView2Slots, DeclarationsMatchMicrosoftsHeader) {
    using namespace wv2;
    // Numbers start over for each interface and include the slots it inherits, so 3 is the first
    // method after the IUnknown ones. Gaps are methods without a row: between
    // remove_ContentLoading at 10 and add_FrameNavigationStarting at 17 lie six, slots 11 to 16.
    // They still need placeholders in the interface; drop one and add_FrameNavigationStarting
    // measures 16, as do later rows one too low. A new row needs the number from Microsoft's
    // header, not the next free one here.
    const std::vector<Slot> slots = {
        {"ICoreWebView2::get_Settings", slot_of(&ICoreWebView2::get_Settings), 3},
        {"ICoreWebView2::get_Source", slot_of(&ICoreWebView2::get_Source), 4},
        {"ICoreWebView2::Navigate", slot_of(&ICoreWebView2::Navigate), 5},
        {"ICoreWebView2::add_NavigationStarting", slot_of(&ICoreWebView2::add_NavigationStarting), 7},
        {"ICoreWebView2::remove_NavigationStarting", slot_of(&ICoreWebView2::remove_NavigationStarting), 8},
        {"ICoreWebView2::add_ContentLoading", slot_of(&ICoreWebView2::add_ContentLoading), 9},
        {"ICoreWebView2::remove_ContentLoading", slot_of(&ICoreWebView2::remove_ContentLoading), 10},
        {"ICoreWebView2::add_FrameNavigationStarting", slot_of(&ICoreWebView2::add_FrameNavigationStarting), 17},
        {"ICoreWebView2::remove_FrameNavigationStarting", slot_of(&ICoreWebView2::remove_FrameNavigationStarting), 18},
        {"ICoreWebView2::add_ProcessFailed", slot_of(&ICoreWebView2::add_ProcessFailed), 25},
        {"ICoreWebView2::remove_ProcessFailed", slot_of(&ICoreWebView2::remove_ProcessFailed), 26},
        {"ICoreWebView2::AddScriptToExecuteOnDocumentCreated",
         slot_of(&ICoreWebView2::AddScriptToExecuteOnDocumentCreated), 27},
        {"ICoreWebView2::ExecuteScript", slot_of(&ICoreWebView2::ExecuteScript), 29},
        {"ICoreWebView2::Reload", slot_of(&ICoreWebView2::Reload), 31},
        {"ICoreWebView2::PostWebMessageAsJson", slot_of(&ICoreWebView2::PostWebMessageAsJson), 32},
        {"ICoreWebView2::add_WebMessageReceived", slot_of(&ICoreWebView2::add_WebMessageReceived), 34},
        {"ICoreWebView2::remove_WebMessageReceived", slot_of(&ICoreWebView2::remove_WebMessageReceived), 35},
        {"ICoreWebView2::Stop", slot_of(&ICoreWebView2::Stop), 43},
        {"ICoreWebView2::add_NewWindowRequested", slot_of(&ICoreWebView2::add_NewWindowRequested), 44},
        {"ICoreWebView2::remove_NewWindowRequested", slot_of(&ICoreWebView2::remove_NewWindowRequested), 45},
        {"ICoreWebView2::add_WebResourceRequested", slot_of(&ICoreWebView2::add_WebResourceRequested), 55},
        {"ICoreWebView2::remove_WebResourceRequested", slot_of(&ICoreWebView2::remove_WebResourceRequested), 56},
        {"ICoreWebView2::AddWebResourceRequestedFilter", slot_of(&ICoreWebView2::AddWebResourceRequestedFilter), 57},
        {"ICoreWebView2Controller::put_IsVisible", slot_of(&ICoreWebView2Controller::put_IsVisible), 4},
        {"ICoreWebView2Controller::put_Bounds", slot_of(&ICoreWebView2Controller::put_Bounds), 6},
        {"ICoreWebView2Controller::MoveFocus", slot_of(&ICoreWebView2Controller::MoveFocus), 12},
        {"ICoreWebView2Controller::NotifyParentWindowPositionChanged",
         slot_of(&ICoreWebView2Controller::NotifyParentWindowPositionChanged), 23},
        {"ICoreWebView2Controller::Close", slot_of(&ICoreWebView2Controller::Close), 24},
        {"ICoreWebView2Controller::get_CoreWebView2", slot_of(&ICoreWebView2Controller::get_CoreWebView2), 25},
        {"ICoreWebView2Controller2::put_DefaultBackgroundColor",
         slot_of(&ICoreWebView2Controller2::put_DefaultBackgroundColor), 27},
        {"ICoreWebView2Environment::CreateCoreWebView2Controller",
         slot_of(&ICoreWebView2Environment::CreateCoreWebView2Controller), 3},
        {"ICoreWebView2Environment::CreateWebResourceResponse",
         slot_of(&ICoreWebView2Environment::CreateWebResourceResponse), 4},
        {"ICoreWebView2Settings::put_IsStatusBarEnabled", slot_of(&ICoreWebView2Settings::put_IsStatusBarEnabled), 10},
        {"ICoreWebView2Settings::put_AreDevToolsEnabled", slot_of(&ICoreWebView2Settings::put_AreDevToolsEnabled), 12},
        {"ICoreWebView2Settings::put_AreDefaultContextMenusEnabled",
         slot_of(&ICoreWebView2Settings::put_AreDefaultContextMenusEnabled), 14},
        {"ICoreWebView2Settings::put_AreHostObjectsAllowed", slot_of(&ICoreWebView2Settings::put_AreHostObjectsAllowed), 16},
        {"ICoreWebView2Settings::put_IsZoomControlEnabled", slot_of(&ICoreWebView2Settings::put_IsZoomControlEnabled), 18},
        {"NavigationStartingEventArgs::get_Uri", slot_of(&ICoreWebView2NavigationStartingEventArgs::get_Uri), 3},
        {"NavigationStartingEventArgs::get_IsUserInitiated",
         slot_of(&ICoreWebView2NavigationStartingEventArgs::get_IsUserInitiated), 4},
        {"NavigationStartingEventArgs::put_Cancel", slot_of(&ICoreWebView2NavigationStartingEventArgs::put_Cancel), 8},
        {"NewWindowRequestedEventArgs::get_Uri", slot_of(&ICoreWebView2NewWindowRequestedEventArgs::get_Uri), 3},
        {"NewWindowRequestedEventArgs::put_Handled", slot_of(&ICoreWebView2NewWindowRequestedEventArgs::put_Handled), 6},
        {"NewWindowRequestedEventArgs::get_IsUserInitiated",
         slot_of(&ICoreWebView2NewWindowRequestedEventArgs::get_IsUserInitiated), 8},
        {"WebMessageReceivedEventArgs::get_Source", slot_of(&ICoreWebView2WebMessageReceivedEventArgs::get_Source), 3},
        {"WebMessageReceivedEventArgs::get_WebMessageAsJson",
         slot_of(&ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson), 4},
        {"WebResourceRequest::get_Uri", slot_of(&ICoreWebView2WebResourceRequest::get_Uri), 3},
        {"WebResourceRequestedEventArgs::get_Request", slot_of(&ICoreWebView2WebResourceRequestedEventArgs::get_Request), 3},
        {"WebResourceRequestedEventArgs::put_Response",
         slot_of(&ICoreWebView2WebResourceRequestedEventArgs::put_Response), 5},
        {"ContentLoadingEventArgs::get_NavigationId", slot_of(&ICoreWebView2ContentLoadingEventArgs::get_NavigationId), 4},
        {"ProcessFailedEventArgs::get_ProcessFailedKind",
         slot_of(&ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind), 3},
        {"every handler's Invoke", slot_of(&NavigationStartingHandler::Invoke), 3},
    };
    // EXPECT_EQ carries on after a mismatch, so one run lists every shifted method. When a run of
    // rows in one interface is off by the same amount, look for the cause just before the first of
    // them.
    for (const Slot& slot : slots) EXPECT_EQ(slot.declared, slot.microsoft) << slot.method;
}

TEST(WebView2Slots, ArgumentTypesKeepTheirSizes) {
    // Passed by value across the interface, so their sizes are part of it.
    EXPECT_EQ(sizeof(wv2::EventRegistrationToken), 8u);
    // Four one-byte channels. Wider channels, such as ints or floats, would change how the
    // argument is passed to put_DefaultBackgroundColor.
    EXPECT_EQ(sizeof(wv2::Color), 4u);
    // The enum has to keep a 32-bit underlying type; giving it a smaller one to save space would
    // break the match with the interface.
    EXPECT_EQ(sizeof(wv2::WebResourceContext), 4u);
}

}  // namespace
}  // namespace kestrelon::platform::win32
