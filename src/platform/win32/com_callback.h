#pragma once
// A WebView2 handler object around a std::function, reference-counted as COM expects.

#include <atomic>
#include <functional>

#include "platform/win32/webview2_interfaces.h"

namespace kestrelon::platform::win32 {

template <typename Sender, typename Args>
class ComCallback : public wv2::Handler<Sender, Args> {
public:
    using Function = std::function<HRESULT(Sender, Args)>;
    explicit ComCallback(Function function) : function_(std::move(function)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        // The caller asks for the handler interface it already holds us as.
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Sender sender, Args args) override { return function_(sender, args); }

private:
    virtual ~ComCallback() = default;
    std::atomic<ULONG> references_{1};
    Function function_;
};

template <typename Sender, typename Args, typename F>
wv2::Handler<Sender, Args>* make_callback(F&& function) {
    return new ComCallback<Sender, Args>(std::forward<F>(function));
}

}  // namespace kestrelon::platform::win32
