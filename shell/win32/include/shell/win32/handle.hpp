#pragma once
// RAII owners for Win32 handles. Each owner holds the one reference that the
// creating call handed out and gives it back with the matching release call.

#include <windows.h>
#include <shlobj.h>

#include <memory>
#include <type_traits>

namespace shell::win32 {

struct CloseHandleDeleter {
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
struct DestroyIconDeleter {
    void operator()(HICON icon) const noexcept { DestroyIcon(icon); }
};
struct DeleteObjectDeleter {
    void operator()(HGDIOBJ object) const noexcept { DeleteObject(object); }
};
struct RegCloseKeyDeleter {
    void operator()(HKEY key) const noexcept { RegCloseKey(key); }
};
struct FreeLibraryDeleter {
    void operator()(HMODULE module) const noexcept { FreeLibrary(module); }
};
struct CoTaskMemFreeDeleter {
    void operator()(void* memory) const noexcept { CoTaskMemFree(memory); }
};
struct ILFreeDeleter {
    void operator()(ITEMIDLIST* list) const noexcept { ILFree(list); }
};

// A kernel object handle (mutex, thread, process) closed with CloseHandle.
using UniqueHandle = std::unique_ptr<void, CloseHandleDeleter>;
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, DestroyIconDeleter>;
using UniqueBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, DeleteObjectDeleter>;
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, RegCloseKeyDeleter>;
// A module loaded with LoadLibraryExW; never one from GetModuleHandleW.
using UniqueModule = std::unique_ptr<std::remove_pointer_t<HMODULE>, FreeLibraryDeleter>;
using UniqueItemIdList = std::unique_ptr<ITEMIDLIST, ILFreeDeleter>;
template <class T>
using UniqueCoTaskMem = std::unique_ptr<T, CoTaskMemFreeDeleter>;

// A device context of the whole screen from GetDC(nullptr).
class ScreenDc {
public:
    ScreenDc() : dc_(GetDC(nullptr)) {}
    ~ScreenDc() {
        if (dc_ != nullptr) ReleaseDC(nullptr, dc_);
    }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    [[nodiscard]] HDC get() const noexcept { return dc_; }

private:
    HDC dc_;
};

// COM on the calling thread for as long as the owner lives. A thread whose
// apartment was set up elsewhere keeps it; the owner then releases nothing.
class ComApartment {
public:
    ComApartment()
        : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComApartment() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    // False only when COM cannot be used on this thread at all.
    [[nodiscard]] bool usable() const noexcept {
        return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE;
    }
    [[nodiscard]] HRESULT result() const noexcept { return result_; }

private:
    HRESULT result_;
};

}  // namespace shell::win32
