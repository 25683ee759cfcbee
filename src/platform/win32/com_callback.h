#pragma once
// WebView2 handler objects around a std::function, by the rules of COM: they answer
// QueryInterface for IUnknown and their own interface only, and live exactly as long
// as someone holds a reference.

#include <atomic>
#include <functional>
#include <utility>

#include "platform/win32/webview2_interfaces.h"

namespace kestrelon::platform::win32 {

// One reference to a COM object, released when it goes.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    explicit ComRef(T* adopted) : object_(adopted) {}  // takes over a reference already counted
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComRef& operator=(ComRef&& other) noexcept {
        if (this != &other) reset(std::exchange(other.object_, nullptr));
        return *this;
    }
    ~ComRef() { reset(); }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // For out parameters: the old reference is dropped first.
    T** put() {
        reset();
        return &object_;
    }
    void reset(T* adopted = nullptr) {
        if (object_ != nullptr) object_->Release();
        object_ = adopted;
    }

private:
    T* object_ = nullptr;
};

template <typename Sender, typename Args>
class ComCallback final : public wv2::Handler<Sender, Args> {
public:
    using Interface = wv2::Handler<Sender, Args>;
    using Function = std::function<HRESULT(Sender, Args)>;
    explicit ComCallback(Function function) : function_(std::move(function)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, wv2::HandlerId<Interface>::value)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Sender sender, Args args) override { return function_(sender, args); }

private:
    ~ComCallback() = default;
    std::atomic<ULONG> references_{1};
    Function function_;
};

// A new handler holding the caller's one reference; whoever it is handed to takes its
// own, so the handler goes once both are given up.
template <typename Sender, typename Args, typename F>
ComRef<wv2::Handler<Sender, Args>> make_callback(F&& function) {
    return ComRef<wv2::Handler<Sender, Args>>(new ComCallback<Sender, Args>(std::forward<F>(function)));
}

}  // namespace kestrelon::platform::win32
