#pragma once
// Owners for COM references and for the engine's callback objects.

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

namespace shell::win32 {

// Holds one reference to a COM object and releases it.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr& other) : object_(other.object_) {
        if (object_ != nullptr) object_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    // Takes a new reference to `object`.
    static ComPtr share(T* object) {
        ComPtr out;
        out.object_ = object;
        if (object != nullptr) object->AddRef();
        return out;
    }
    void reset() {
        if (T* object = std::exchange(object_, nullptr)) object->Release();
    }
    // For out-parameters: releases what it held and receives a new reference.
    T** put() {
        reset();
        return &object_;
    }
    [[nodiscard]] T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// IUnknown of an object of ours that answers one interface `I` besides
// IUnknown: it starts with one reference and deletes itself at the last Release.
template <class Derived, class I>
class Unknown : public I {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(riid, iid_) || IsEqualIID(riid, IID_IUnknown)) {
            *object = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) delete static_cast<Derived*>(this);
        return left;
    }

protected:
    explicit Unknown(const IID& iid) : iid_(iid) {}
    ~Unknown() = default;

private:
    IID iid_;
    std::atomic<ULONG> references_{1};
};

// A callback interface `I` with one Invoke(Args...) method, running a function.
template <class I, class... Args>
class Callback final : public Unknown<Callback<I, Args...>, I> {
public:
    using Function = std::function<HRESULT(Args...)>;

    // With one reference, for the caller to hand over.
    static ComPtr<I> make(const IID& iid, Function function) {
        ComPtr<I> out;
        *out.put() = new Callback(iid, std::move(function));
        return out;
    }

    // No exception may cross into the engine's code.
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        try {
            return function_(args...);
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

private:
    friend class Unknown<Callback<I, Args...>, I>;
    Callback(const IID& iid, Function function)
        : Unknown<Callback<I, Args...>, I>(iid), function_(std::move(function)) {}
    ~Callback() = default;

    Function function_;
};

// Text the engine allocated with CoTaskMemAlloc, freed on scope exit.
class CoString {
public:
    CoString() = default;
    ~CoString() { CoTaskMemFree(text_); }
    CoString(const CoString&) = delete;
    CoString& operator=(const CoString&) = delete;
    LPWSTR* put() {
        CoTaskMemFree(std::exchange(text_, nullptr));
        return &text_;
    }
    [[nodiscard]] const wchar_t* get() const noexcept { return text_ != nullptr ? text_ : L""; }
    [[nodiscard]] bool empty() const noexcept { return text_ == nullptr || *text_ == L'\0'; }

private:
    LPWSTR text_ = nullptr;
};

}  // namespace shell::win32
