// A stand-in for the WebView2 runtime's client library: the entry point that
// Microsoft's loader calls once it has found the runtime (and the shell calls
// where the loader cannot be loaded), and the SDK's interfaces implemented
// just enough to record the shell's calls and to raise the engine's events
// when a test asks.
#include <windows.h>
#include <WebView2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "standin_control.hpp"
#include "standin_newer.h"

namespace {

// Defines an override that answers E_NOTIMPL and leaves its out parameters untouched. The SDK's
// interface methods are pure virtual, so a class can be created only when it defines all of them.
// The `override` makes the compiler check each name and parameter list against the SDK header.
#define NOT_USED(name, ...) \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return E_NOTIMPL; }

// Returns a string the caller owns. It comes from CoTaskMemAlloc because COM callers free such
// results with CoTaskMemFree. The extra character is for the terminator: "abc" takes four wchar_t.
// Null when the allocation fails.
wchar_t* copy_out(const std::wstring& text) {
    auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (out != nullptr) std::wmemcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// Copies into a buffer of `size` characters, cutting what does not fit and still ending with a
// terminator. With `size` 64 and a text of 100 characters, 63 are copied and out[63] is the
// terminator.
void copy_into(const std::wstring& text, wchar_t* out, std::size_t size) {
    // A size of zero has to stop here, since `size - 1` below would wrap round to a huge count.
    if (out == nullptr || size == 0) return;
    std::size_t n = std::min(text.size(), size - 1);
    std::wmemcpy(out, text.data(), n);
    out[n] = L'\0';
}

// Reference counting and QueryInterface for one or more interface identifiers.
template <class I>
class Object : public I {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || answers(riid)) {
            *object = static_cast<I*>(this);
            // The pointer handed out carries its own reference, which the caller releases.
            this->AddRef();
            return S_OK;
        }
        *object = nullptr;
        // The out pointer is cleared first, as COM requires of a failed query.
        return E_NOINTERFACE;
    }
    // The count is a plain integer, not an interlocked one, so an object's references have to be
    // taken and dropped on one thread.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // The new count is kept in a local because the object, and its counter with it, may be gone by
    // the time the value is returned.
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    // Virtual so that `delete this` in Release runs the derived destructor, where the classes
    // below release what they hold.
    virtual ~Object() = default;

protected:
    // By default an object answers to IUnknown alone. That is enough for the event arguments,
    // which are passed to a handler already typed. View, Controller and Environment override this.
    virtual bool answers(REFIID) const { return false; }

private:
    // Starts at one: whoever calls `new` owns that reference and has to release it or pass it on.
    ULONG references_ = 1;
};

// Runs tasks later, from the calling thread's message loop.
std::map<UINT_PTR, std::function<void()>>& timers() {
    // Tasks are found by timer id because a timer callback receives no pointer of the caller's. A
    // function-local static is built on first use.
    static std::map<UINT_PTR, std::function<void()>> queued;
    return queued;
}
// Called by the message loop when a timer set in later() is due.
void CALLBACK run_timer(HWND, UINT, UINT_PTR id, DWORD) {
    // A timer set with SetTimer repeats, so it is killed at once to make the task run a single
    // time.
    KillTimer(nullptr, id);
    auto found = timers().find(id);
    if (found == timers().end()) return;
    // The task is moved out and its entry erased before it runs. The task may call later() itself,
    // as answer_controller does, or run a message loop that brings in other timers, and both
    // change this map.
    auto task = std::move(found->second);
    timers().erase(found);
    task();
}
// Queues `task` on the calling thread, which must pump messages for it to run. A delay of 0 still
// means later: the task cannot run before this call has returned, and Windows raises very short
// delays to its own minimum.
void later(DWORD delay, std::function<void()> task) {
    UINT_PTR id = SetTimer(nullptr, 0, delay, run_timer);
    // Storing after SetTimer leaves no gap, since the callback runs only when this thread
    // dispatches messages. An id of 0 means no timer was made, so nothing is stored.
    if (id != 0) timers()[id] = std::move(task);
}

// The view's settings. Two values are kept, and standin_read takes them straight from the fields,
// so a value the shell sets shows up in the next record.
class Settings final : public Object<ICoreWebView2Settings> {
public:
    // Starts FALSE, so a record showing TRUE proves that the shell turned it on.
    BOOL zoom = FALSE;
    BOOL dev_tools = TRUE;  // the engine's default
    NOT_USED(get_IsScriptEnabled, BOOL *)
    NOT_USED(put_IsScriptEnabled, BOOL)
    NOT_USED(get_IsWebMessageEnabled, BOOL *)
    NOT_USED(put_IsWebMessageEnabled, BOOL)
    NOT_USED(get_AreDefaultScriptDialogsEnabled, BOOL *)
    NOT_USED(put_AreDefaultScriptDialogsEnabled, BOOL)
    NOT_USED(get_IsStatusBarEnabled, BOOL *)
    NOT_USED(put_IsStatusBarEnabled, BOOL)
    NOT_USED(get_AreDevToolsEnabled, BOOL *)
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
        dev_tools = value;
        return S_OK;
    }
    NOT_USED(get_AreDefaultContextMenusEnabled, BOOL *)
    NOT_USED(put_AreDefaultContextMenusEnabled, BOOL)
    NOT_USED(get_AreHostObjectsAllowed, BOOL *)
    NOT_USED(put_AreHostObjectsAllowed, BOOL)
    HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) override {
        *value = zoom;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override {
        zoom = value;
        return S_OK;
    }
    NOT_USED(get_IsBuiltInErrorPageEnabled, BOOL *)
    NOT_USED(put_IsBuiltInErrorPageEnabled, BOOL)
};

// What Environment::CreateWebResourceResponse makes for the shell. The shell puts it on a
// ResourceArgs, and raise_request then reads the fields directly, without going through the
// interface.
class Response final : public Object<ICoreWebView2WebResourceResponse> {
public:
    // One reference is held here from creation to destruction. Null stands for a response without
    // a body.
    IStream* content = nullptr;
    int status = 0;
    std::wstring reason;
    std::wstring headers;
    ~Response() override {
        if (content != nullptr) content->Release();
    }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
        *out = content;
        // The caller gets a reference of its own, besides the one kept here. A null stream is
        // passed on as null with S_OK.
        if (content != nullptr) content->AddRef();
        return S_OK;
    }
    NOT_USED(put_Content, IStream *)
    NOT_USED(get_Headers, ICoreWebView2HttpResponseHeaders **)
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* out) override {
        *out = status;
        return S_OK;
    }
    NOT_USED(put_StatusCode, int)
    NOT_USED(get_ReasonPhrase, LPWSTR *)
    NOT_USED(put_ReasonPhrase, LPCWSTR)
};

// The request half of a ResourceArgs, which creates it and owns it. raise_request fills in the
// address before the handler sees it.
class Request final : public Object<ICoreWebView2WebResourceRequest> {
public:
    std::wstring uri;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        *out = copy_out(uri);
        return S_OK;
    }
    NOT_USED(put_Uri, LPCWSTR)
    NOT_USED(get_Method, LPWSTR *)
    NOT_USED(put_Method, LPCWSTR)
    NOT_USED(get_Content, IStream **)
    NOT_USED(put_Content, IStream *)
    NOT_USED(get_Headers, ICoreWebView2HttpRequestHeaders **)
};

// Carries one NavigationStarting event. The raising function fills in the address, invokes the
// shell's handler, and reads `cancel` back before releasing the object.
class NavigationArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
public:
    std::wstring uri;
    BOOL redirected = FALSE;
    // A handler that does nothing leaves this FALSE, which lets the navigation go on.
    BOOL cancel = FALSE;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        *out = copy_out(uri);
        return S_OK;
    }
    NOT_USED(get_IsUserInitiated, BOOL *)
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override {
        *out = redirected;
        return S_OK;
    }
    NOT_USED(get_RequestHeaders, ICoreWebView2HttpRequestHeaders **)
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override {
        *out = cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancel = value;
        return S_OK;
    }
    NOT_USED(get_NavigationId, UINT64 *)
};

// Holds a new-window request open, as the engine does, until Complete.
class Deferral final : public Object<ICoreWebView2Deferral> {
public:
    // Polled by standin_new_window_with, which pumps messages until this turns true or its time
    // runs out.
    bool completed = false;
    HRESULT STDMETHODCALLTYPE Complete() override {
        completed = true;
        return S_OK;
    }
};

// Carries the outcome of one navigation, filled in by complete_navigation.
class NavigationCompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgs> {
public:
    BOOL success = TRUE;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override {
        *out = success;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override {
        *out = status;
        return S_OK;
    }
    // The id is the same for all navigations, so a handler cannot use it to tell two of them
    // apart.
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
        *out = 1;
        return S_OK;
    }
};

// Has no fields to fill in: a handler is told that the page is no error page, under the same id
// that NavigationCompletedArgs gives. The address has to be read from the view, which
// standin_content_loading commits first.
class ContentLoadingArgs final : public Object<ICoreWebView2ContentLoadingEventArgs> {
public:
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* out) override {
        *out = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
        *out = 1;
        return S_OK;
    }
};

// What a page asked window.open() for; nothing unless the test says.
class WindowFeatures final : public Object<ICoreWebView2WindowFeatures> {
public:
    // Zeroed, so a window opened without features reports neither a position nor a size.
    StandinFeatures asked{};
    HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* out) override { return give(out, asked.has_position); }
    HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* out) override { return give(out, asked.has_size); }
    HRESULT STDMETHODCALLTYPE get_Left(UINT32* out) override { return give(out, asked.left); }
    HRESULT STDMETHODCALLTYPE get_Top(UINT32* out) override { return give(out, asked.top); }
    HRESULT STDMETHODCALLTYPE get_Height(UINT32* out) override { return give(out, asked.height); }
    HRESULT STDMETHODCALLTYPE get_Width(UINT32* out) override { return give(out, asked.width); }
    HRESULT STDMETHODCALLTYPE get_ShouldDisplayMenuBar(BOOL* out) override { return give(out, FALSE); }
    HRESULT STDMETHODCALLTYPE get_ShouldDisplayStatus(BOOL* out) override { return give(out, FALSE); }
    HRESULT STDMETHODCALLTYPE get_ShouldDisplayToolbar(BOOL* out) override { return give(out, FALSE); }
    HRESULT STDMETHODCALLTYPE get_ShouldDisplayScrollBars(BOOL* out) override { return give(out, FALSE); }

private:
    // Shared by all the getters. T comes from the out pointer and V from the value, so one
    // template serves both the BOOL and the UINT32 getters.
    template <class T, class V>
    static HRESULT give(T* out, V value) {
        if (out == nullptr) return E_POINTER;
        *out = static_cast<T>(value);
        return S_OK;
    }
};

// Carries one NewWindowRequested event and collects the shell's answers: whether it handled the
// request, which view it supplies, and whether it wants to answer later through a deferral.
class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    std::wstring uri;
    StandinFeatures features{};
    BOOL handled = FALSE;
    // Stays null unless the shell asks for a deferral, and null tells standin_new_window_with that
    // there is nothing to wait for. The reference held here keeps `completed` readable after the
    // shell has released its own.
    Deferral* deferral = nullptr;
    ~NewWindowArgs() override {
        if (deferral != nullptr) deferral->Release();
        if (new_window != nullptr) new_window->Release();
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
        // One deferral is shared by repeated calls, so a single Complete ends the wait.
        if (deferral == nullptr) deferral = new Deferral;
        // `new` gave the reference that belongs to these arguments; this one belongs to the
        // caller.
        deferral->AddRef();
        *out = deferral;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        *out = copy_out(uri);
        return S_OK;
    }
    ICoreWebView2* new_window = nullptr;  // a view the shell made for the popup
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* value) override {
        // The new view gets its reference before the old one loses its own. In the other order,
        // putting the same view twice could destroy it between the two steps.
        if (value != nullptr) value->AddRef();
        if (new_window != nullptr) new_window->Release();
        new_window = value;
        return S_OK;
    }
    NOT_USED(get_NewWindow, ICoreWebView2 **)
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        // Read by standin_new_window_with only after the wait, so a shell with a deferral may set
        // it at any time before Complete.
        handled = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
        *out = handled;
        return S_OK;
    }
    NOT_USED(get_IsUserInitiated, BOOL *)
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** out) override {
        if (out == nullptr) return E_POINTER;
        // Each call makes a new object, and its first reference goes straight to the caller. That
        // is why no AddRef follows and nothing is kept here.
        auto* made = new WindowFeatures;
        made->asked = features;
        *out = made;
        return S_OK;
    }
};

// Carries one WebResourceRequested event. raise_request sets the address and the context, the
// shell may put a response, and the destructor releases both the request and that response.
class ResourceArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    // Made together with the arguments, so get_Request needs no null check.
    Request* request = new Request;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    // Null until the shell puts a response. raise_request turns null into status 0, meaning that
    // the shell left the request alone.
    ICoreWebView2WebResourceResponse* response = nullptr;
    ~ResourceArgs() override {
        request->Release();
        if (response != nullptr) response->Release();
    }
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
        request->AddRef();
        *out = request;
        return S_OK;
    }
    NOT_USED(get_Response, ICoreWebView2WebResourceResponse **)
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
        // Takes the new reference before dropping the old one, so that putting the same response
        // again cannot destroy it. Null withdraws an earlier response.
        if (value != nullptr) value->AddRef();
        if (response != nullptr) response->Release();
        response = value;
        return S_OK;
    }
    NOT_USED(GetDeferral, ICoreWebView2Deferral **)
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override {
        *out = context;
        return S_OK;
    }
};

// Carries one message from the page. Only the string form is implemented, so a shell asking for
// the message as JSON gets E_NOTIMPL.
class MessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    std::wstring source;
    std::wstring text;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
        *out = copy_out(source);
        return S_OK;
    }
    NOT_USED(get_WebMessageAsJson, LPWSTR *)
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
        *out = copy_out(text);
        return S_OK;
    }
};

// One download as the shell sees it after the starting event. It lives on with its DownloadArgs,
// which Standin keeps, so that standin_download_state can change its state and tell the handler
// long after the event.
class Operation final : public Object<ICoreWebView2DownloadOperation> {
public:
    std::wstring uri;
    std::wstring path;
    // Changed only by standin_download_state, which sets the value before it calls the handler.
    COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    BOOL can_resume = FALSE;
    // A single slot: a later add_StateChanged replaces the earlier handler.
    ICoreWebView2StateChangedEventHandler* handler = nullptr;
    ~Operation() override {
        if (handler != nullptr) handler->Release();
    }
    NOT_USED(add_BytesReceivedChanged, ICoreWebView2BytesReceivedChangedEventHandler *, EventRegistrationToken *)
    NOT_USED(remove_BytesReceivedChanged, EventRegistrationToken)
    NOT_USED(add_EstimatedEndTimeChanged, ICoreWebView2EstimatedEndTimeChangedEventHandler *, EventRegistrationToken *)
    NOT_USED(remove_EstimatedEndTimeChanged, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* value,
                                               EventRegistrationToken* token) override {
        // Referenced before the old handler is released, because the two may be the same object.
        value->AddRef();
        if (handler != nullptr) handler->Release();
        handler = value;
        *token = EventRegistrationToken{1};
        return S_OK;
    }
    // The token is ignored, since there is at most one handler to remove. The slot is nulled, so a
    // second call does nothing.
    HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken) override {
        if (handler != nullptr) handler->Release();
        handler = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        *out = copy_out(uri);
        return S_OK;
    }
    NOT_USED(get_ContentDisposition, LPWSTR *)
    NOT_USED(get_MimeType, LPWSTR *)
    NOT_USED(get_TotalBytesToReceive, INT64 *)
    NOT_USED(get_BytesReceived, INT64 *)
    NOT_USED(get_EstimatedEndTime, LPWSTR *)
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override {
        *out = copy_out(path);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* out) override {
        *out = state;
        return S_OK;
    }
    // The reason is derived from the state: an interrupted download reports a file failure, and a
    // download in any other state reports no reason.
    HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* out) override {
        *out = state == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED ? COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED
                                                                 : COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
        return S_OK;
    }
    NOT_USED(Cancel)
    NOT_USED(Pause)
    NOT_USED(Resume)
    HRESULT STDMETHODCALLTYPE get_CanResume(BOOL* out) override {
        *out = can_resume;
        return S_OK;
    }
};

// Carries one DownloadStarting event. standin_download passes its first reference to Standin, so
// it outlasts the event and keeps the operation alive with it.
class DownloadArgs final : public Object<ICoreWebView2DownloadStartingEventArgs> {
public:
    // Created with the arguments, which hold this reference until their destructor. A shell that
    // keeps the operation has its own through get_DownloadOperation.
    Operation* operation = new Operation;
    BOOL cancel = FALSE;
    // Holds the engine's proposal when the event starts and the shell's choice, if it made one,
    // when the event ends.
    std::wstring path;
    ~DownloadArgs() override { operation->Release(); }
    HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** out) override {
        operation->AddRef();
        *out = operation;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override {
        *out = cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancel = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override {
        *out = copy_out(path);
        return S_OK;
    }
    // Changes the path of the event only. The operation gets the final path from standin_download,
    // after the handler has returned.
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override {
        path = value;
        return S_OK;
    }
    NOT_USED(get_Handled, BOOL *)
    NOT_USED(put_Handled, BOOL)
    NOT_USED(GetDeferral, ICoreWebView2Deferral **)
};

// Carries one ProcessFailed event. The kind is the only detail a handler can ask for.
class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs> {
public:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
        *out = kind;
        return S_OK;
    }
};

// Stores a handler in a slot that holds one, replacing any earlier handler. The new handler is
// referenced before the old one is released, in case they are the same. The token is a constant,
// as there is nothing to tell apart.
template <class H>
void keep(H*& slot, H* handler, EventRegistrationToken* token) {
    handler->AddRef();
    if (slot != nullptr) slot->Release();
    slot = handler;
    *token = EventRegistrationToken{1};
}
// Empties a slot. Nulling it makes a second call harmless, which View::forget relies on: it runs
// at Controller::Close and again in the view's destructor.
template <class H>
void drop(H*& slot) {
    if (slot != nullptr) slot->Release();
    slot = nullptr;
}

// A page or a frame opens another program's scheme.
class ExternalSchemeArgs final : public Object<ICoreWebView2LaunchingExternalUriSchemeEventArgs> {
public:
    std::wstring uri;
    // standin_external_scheme returns this after the handler has run; FALSE lets the other program
    // be opened.
    BOOL cancel = FALSE;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        *out = copy_out(uri);
        return S_OK;
    }
    NOT_USED(get_InitiatingOrigin, LPWSTR *)
    NOT_USED(get_IsUserInitiated, BOOL *)
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override {
        *out = cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancel = value;
        return S_OK;
    }
    NOT_USED(GetDeferral, ICoreWebView2Deferral **)
};

// Whether `text` matches a WebResourceRequested filter: '*' any run of
// characters, '?' any one, each literal after a backslash.
bool matches_filter(std::wstring_view pattern, std::wstring_view text) {
    // With the pattern used up, the text must be used up too. A filter therefore has to match the
    // whole address and not just its start.
    if (pattern.empty()) return text.empty();
    if (pattern.front() == L'*') {
        // Tries the rest of the pattern against each suffix of the text, the empty one included,
        // hence `<=`. For "a*c" and "abbc", the "a" is used first, then "c" is tried against
        // "bbc", "bc" and "c", and the last of them matches.
        for (std::size_t skip = 0; skip <= text.size(); ++skip)
            if (matches_filter(pattern.substr(1), text.substr(skip))) return true;
        return false;
    }
    wchar_t want = pattern.front();
    std::size_t used = 1;
    // Settled before the escape is looked at, so an escaped question mark is compared as a plain
    // character.
    const bool any = want == L'?';
    // A backslash escapes only a star or a question mark. Such a pair uses two pattern characters
    // for one text character. Before anything else, or at the end of the pattern, the backslash
    // stands for itself.
    if (want == L'\\' && pattern.size() > 1 && (pattern[1] == L'*' || pattern[1] == L'?')) {
        want = pattern[1];
        used = 2;
    }
    if (text.empty() || (!any && text.front() != want)) return false;
    return matches_filter(pattern.substr(used), text.substr(1));
}

// Declared ahead because View::Reload calls load_document, while load_document needs the complete
// View and the request helpers that are defined after it.
class View;
// The view loads its current entry's document again (standin_page_reload).
BOOL load_document(View* view);

// The web view itself. It keeps what the shell did (addresses, filters, scripts, posted messages)
// and the handlers the shell added. It raises no events of its own: load_document and the exported
// functions invoke these handlers. Controller owns the first reference, but a shell that holds the
// view can keep it alive beyond its controller.
class View final : public Object<ICoreWebView2_4> {
public:
    // ICoreWebView2_18 and _19, answered by a tear-off (standin_newer.c).
    void* newer = standin_newer_make(static_cast<IUnknown*>(this));
    // The two later interfaces are answered with the tear-off's pointer, and everything else goes
    // to the base class. If the tear-off could not be made, the base class answers E_NOINTERFACE
    // for them.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object != nullptr && newer != nullptr &&
            (IsEqualIID(riid, IID_ICoreWebView2_18) || IsEqualIID(riid, IID_ICoreWebView2_19))) {
            *object = newer;
            // The tear-off has no count of its own: its AddRef and Release forward to this view,
            // so the reference is taken on the view.
            AddRef();
            return S_OK;
        }
        return Object<ICoreWebView2_4>::QueryInterface(riid, object);
    }
    // Owned by the view for its whole life, so standin_read can use it without a null check.
    Settings* settings = new Settings;
    std::wstring navigated;
    // The WebResourceRequested filters, in the order added.
    std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters;
    // The committed entries and the one shown.
    std::vector<std::wstring> history;
    // An index into `history`. It means something only while `history` has entries, which commit
    // checks before using it.
    std::size_t shown = 0;
    // Counts loads that got past NavigationStarting. A load the shell cancels adds nothing here.
    int documents_requested = 0;
    int documents_answered = 0;
    // Set together with the headers and the body below. A load the shell does not answer leaves
    // all three as they were, so they can belong to an earlier load.
    int document_status = 0;  // the last document the shell answered a load with
    std::string document_headers;  // as StandinRequest gives them
    std::string document_body;
    // Keeps the first script added; later ones are only counted in `scripts`.
    std::wstring script;
    int scripts = 0;
    int reloads = 0;
    // Each post overwrites the one before. standin_message clears it before raising its event, so
    // what it finds afterwards is the reply.
    std::wstring posted;
    // In the single handler slots, null means that nobody listens, and the raising functions check
    // for it before they invoke.
    ICoreWebView2NavigationStartingEventHandler* navigation = nullptr;
    ICoreWebView2NewWindowRequestedEventHandler* new_window = nullptr;
    ICoreWebView2WebResourceRequestedEventHandler* resource = nullptr;
    // Every handler the shell added, as the engine keeps them.
    std::vector<ICoreWebView2WebMessageReceivedEventHandler*> messages;
    ICoreWebView2NavigationCompletedEventHandler* navigation_completed = nullptr;
    std::wstring shown_string;  // the last NavigateToString document
    int strings_shown = 0;
    // Each entry holds a reference until standin_answer_scripts invokes and releases it, or forget
    // releases it without an answer.
    std::vector<ICoreWebView2ExecuteScriptCompletedHandler*> pending_scripts;
    ICoreWebView2DownloadStartingEventHandler* download = nullptr;
    ICoreWebView2ProcessFailedEventHandler* process_failed = nullptr;
    ICoreWebView2ContentLoadingEventHandler* content_loading = nullptr;
    ICoreWebView2WindowCloseRequestedEventHandler* close_requested = nullptr;
    ICoreWebView2DocumentTitleChangedEventHandler* title_changed = nullptr;
    std::wstring title;

    // forget passes `newer` on, so the tear-off is freed after it. The handlers may already be
    // gone if the controller was closed, and then forget finds empty slots.
    ~View() override {
        settings->Release();
        forget();
        standin_newer_free(newer);
    }
    // The view shows `uri`: a new address takes a new entry, past any entries
    // ahead of the shown one; the shown address keeps its entry.
    void commit(const std::wstring& uri, bool new_entry = false) {
        // Set before the early return below, so get_Source is right whether or not an entry is
        // added.
        navigated = uri;
        // `new_entry` forces an entry even for the address already shown, which NavigateToString
        // needs.
        if (!new_entry && !history.empty() && history[shown] == uri) return;
        // Drops the entries ahead of the shown one. With entries A, B, C and `shown` 0, committing
        // D leaves A, D and `shown` 1.
        if (!history.empty()) history.resize(shown + 1);
        history.push_back(uri);
        shown = history.size() - 1;
    }
    // Whether a filter lets a request for `uri` in `context` through (matched
    // without the fragment, as the engine does).
    bool filtered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const {
        // Without a '#', find gives npos and substr returns the whole address. With one,
        // "page?x#part" is matched as "page?x".
        const std::wstring bare = uri.substr(0, uri.find(L'#'));
        // One matching filter is enough. A view without filters lets nothing through, so its
        // WebResourceRequested handler is not called.
        return std::ranges::any_of(filters, [&](const auto& filter) {
            return (filter.second == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.second == context) &&
                   matches_filter(filter.first, bare);
        });
    }
    // Releases all handlers and leaves the recorded state as it was, so a test can still read a
    // closed view. Scripts that are waiting are released without being answered. It may run more
    // than once.
    void forget() {
        standin_newer_forget(newer);
        drop(navigation);
        drop(new_window);
        drop(resource);
        for (auto*& handler : messages) drop(handler);
        messages.clear();
        drop(navigation_completed);
        for (auto*& handler : pending_scripts) drop(handler);
        pending_scripts.clear();
        drop(download);
        drop(process_failed);
        drop(content_loading);
        drop(close_requested);
        drop(title_changed);
    }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
        settings->AddRef();
        *out = settings;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
        *out = copy_out(navigated);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        // Shows the address at once. Neither NavigationStarting nor a document request comes from
        // here; a test raises those events itself when it wants them.
        commit(uri);
        // Tells a test in another process that the program's window has its web view.
        if (const char* name = std::getenv("KORVENA_STANDIN_NAVIGATED_EVENT")) {
            // An event that nobody created cannot be opened, and then nothing is signalled. The
            // address is committed first, so a test that wakes up finds it in place.
            if (HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name)) {
                SetEvent(event);
                CloseHandle(event);
            }
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
        shown_string = html;
        ++strings_shown;
        // Documents shown this way share one address, so the second in a row would reuse the entry
        // of the first if a new one were not forced.
        commit(L"about:blank", true);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        keep(navigation, handler, token);
        return S_OK;
    }
    NOT_USED(remove_NavigationStarting, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                 EventRegistrationToken* token) override {
        keep(content_loading, handler, token);
        return S_OK;
    }
    NOT_USED(remove_ContentLoading, EventRegistrationToken)
    NOT_USED(add_SourceChanged, ICoreWebView2SourceChangedEventHandler *, EventRegistrationToken *)
    NOT_USED(remove_SourceChanged, EventRegistrationToken)
    NOT_USED(add_HistoryChanged, ICoreWebView2HistoryChangedEventHandler *, EventRegistrationToken *)
    NOT_USED(remove_HistoryChanged, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                      EventRegistrationToken* token) override {
        keep(navigation_completed, handler, token);
        return S_OK;
    }
    NOT_USED(remove_NavigationCompleted, EventRegistrationToken)
    NOT_USED(add_FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler *, EventRegistrationToken *)
    NOT_USED(remove_FrameNavigationStarting, EventRegistrationToken)
    NOT_USED(add_FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler *, EventRegistrationToken *)
    NOT_USED(remove_FrameNavigationCompleted, EventRegistrationToken)
    NOT_USED(add_ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler *, EventRegistrationToken *)
    NOT_USED(remove_ScriptDialogOpening, EventRegistrationToken)
    NOT_USED(add_PermissionRequested, ICoreWebView2PermissionRequestedEventHandler *, EventRegistrationToken *)
    NOT_USED(remove_PermissionRequested, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventRegistrationToken* token) override {
        keep(process_failed, handler, token);
        return S_OK;
    }
    // Not implemented, like the other remove methods of the view: a handler leaves its slot when
    // another replaces it or when forget runs.
    NOT_USED(remove_ProcessFailed, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR text, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) override {
        // The counter is raised for each script, but only the first text is kept. The completion
        // handler has no name in the parameter list and is not called.
        if (scripts++ == 0) script = text;
        return S_OK;
    }
    NOT_USED(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
    // Answered when the test says the page responds (standin_answer_scripts).
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
        // A script run without a completion handler leaves no trace, so standin_answer_scripts
        // counts only the calls that passed one.
        if (handler != nullptr) {
            handler->AddRef();
            pending_scripts.push_back(handler);
        }
        return S_OK;
    }
    NOT_USED(CapturePreview, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream *, ICoreWebView2CapturePreviewCompletedHandler *)
    // As the engine: the load's events come afterwards, from the caller's queue.
    HRESULT STDMETHODCALLTYPE Reload() override {
        ++reloads;
        // Keeps the view alive until the queued load has run, even if the shell releases it or
        // closes the controller in between. After a close the slots are empty, so the load raises
        // no event.
        AddRef();
        later(0, [this] {
            load_document(this);
            // Comes last because it may delete the view.
            Release();
        });
        return S_OK;
    }
    NOT_USED(PostWebMessageAsJson, LPCWSTR)
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
        posted = text;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        // Unlike the single slots, handlers add up here, and standin_message calls them in the
        // order they were added. The token is the new count: 1 for the first handler, 2 for the
        // second.
        handler->AddRef();
        messages.push_back(handler);
        *token = EventRegistrationToken{static_cast<INT64>(messages.size())};
        return S_OK;
    }
    NOT_USED(remove_WebMessageReceived, EventRegistrationToken)
    NOT_USED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler *)
    NOT_USED(get_BrowserProcessId, UINT32 *)
    NOT_USED(get_CanGoBack, BOOL *)
    NOT_USED(get_CanGoForward, BOOL *)
    NOT_USED(GoBack)
    NOT_USED(GoForward)
    NOT_USED(GetDevToolsProtocolEventReceiver, LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver **)
    NOT_USED(Stop)
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        keep(new_window, handler, token);
        return S_OK;
    }
    NOT_USED(remove_NewWindowRequested, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* handler,
                                                       EventRegistrationToken* token) override {
        keep(title_changed, handler, token);
        return S_OK;
    }
    NOT_USED(remove_DocumentTitleChanged, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* out) override {
        *out = copy_out(title);
        return S_OK;
    }
    NOT_USED(AddHostObjectToScript, LPCWSTR, VARIANT *)
    NOT_USED(RemoveHostObjectFromScript, LPCWSTR)
    NOT_USED(OpenDevToolsWindow)
    NOT_USED(add_ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler *, EventRegistrationToken *)
    NOT_USED(remove_ContainsFullScreenElementChanged, EventRegistrationToken)
    NOT_USED(get_ContainsFullScreenElement, BOOL *)
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override {
        keep(resource, handler, token);
        return S_OK;
    }
    NOT_USED(remove_WebResourceRequested, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        // A null address is stored as an empty pattern, and the removal below treats null the same
        // way, so the two calls pair up. Adding the same filter twice keeps two entries.
        filters.emplace_back(uri != nullptr ? uri : L"", context);
        return S_OK;
    }
    // One of the same filter goes; one never added is an error, as the engine has it.
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri,
                                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        // Both the address and the context have to be equal. The first equal entry is erased and
        // the others keep their order, which decides which filter standin_read reports as the
        // first.
        auto found = std::ranges::find(filters, std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(
                                                    uri != nullptr ? uri : L"", context));
        if (found == filters.end()) return E_INVALIDARG;
        filters.erase(found);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override {
        keep(close_requested, handler, token);
        return S_OK;
    }
    NOT_USED(remove_WindowCloseRequested, EventRegistrationToken)
    NOT_USED(add_WebResourceResponseReceived, ICoreWebView2WebResourceResponseReceivedEventHandler *, EventRegistrationToken *)
    NOT_USED(remove_WebResourceResponseReceived, EventRegistrationToken)
    NOT_USED(NavigateWithWebResourceRequest, ICoreWebView2WebResourceRequest *)
    NOT_USED(add_DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler *, EventRegistrationToken *)
    NOT_USED(remove_DOMContentLoaded, EventRegistrationToken)
    NOT_USED(get_CookieManager, ICoreWebView2CookieManager **)
    NOT_USED(get_Environment, ICoreWebView2Environment **)
    NOT_USED(TrySuspend, ICoreWebView2TrySuspendCompletedHandler *)
    NOT_USED(Resume)
    NOT_USED(get_IsSuspended, BOOL *)
    NOT_USED(SetVirtualHostNameToFolderMapping, LPCWSTR, LPCWSTR, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND)
    NOT_USED(ClearVirtualHostNameToFolderMapping, LPCWSTR)
    NOT_USED(add_FrameCreated, ICoreWebView2FrameCreatedEventHandler *, EventRegistrationToken *)
    NOT_USED(remove_FrameCreated, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override {
        keep(download, handler, token);
        return S_OK;
    }
    NOT_USED(remove_DownloadStarting, EventRegistrationToken)

protected:
    // ICoreWebView2_4 inherits from the three earlier interfaces, so the one pointer the base
    // class hands out is right for all four.
    bool answers(REFIID riid) const override {
        return IsEqualIID(riid, IID_ICoreWebView2) || IsEqualIID(riid, IID_ICoreWebView2_2) ||
               IsEqualIID(riid, IID_ICoreWebView2_3) || IsEqualIID(riid, IID_ICoreWebView2_4);
    }
};

// Hosts one view in a window and counts what the shell does with it. Standin keeps the last one
// made, so its fields can still be read after the shell has closed and released it.
class Controller final : public Object<ICoreWebView2Controller> {
public:
    // Created with the controller, which owns the first reference and drops it in its destructor.
    // The pointer is therefore valid for the controller's whole life.
    View* view = new View;
    HWND parent = nullptr;
    RECT bounds{};
    BOOL visible = FALSE;
    BOOL closed = FALSE;
    int bounds_updates = 0;
    int focus_moves = 0;
    ~Controller() override { view->Release(); }

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* out) override {
        *out = visible;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
        visible = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* out) override {
        *out = bounds;
        return S_OK;
    }
    // Counts each call, even one that sets the same rectangle again, so a test can notice needless
    // updates.
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
        bounds = value;
        ++bounds_updates;
        return S_OK;
    }
    NOT_USED(get_ZoomFactor, double *)
    NOT_USED(put_ZoomFactor, double)
    NOT_USED(add_ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler *, EventRegistrationToken *)
    NOT_USED(remove_ZoomFactorChanged, EventRegistrationToken)
    NOT_USED(SetBoundsAndZoomFactor, RECT, double)
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
        ++focus_moves;
        return S_OK;
    }
    NOT_USED(add_MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler *, EventRegistrationToken *)
    NOT_USED(remove_MoveFocusRequested, EventRegistrationToken)
    NOT_USED(add_GotFocus, ICoreWebView2FocusChangedEventHandler *, EventRegistrationToken *)
    NOT_USED(remove_GotFocus, EventRegistrationToken)
    NOT_USED(add_LostFocus, ICoreWebView2FocusChangedEventHandler *, EventRegistrationToken *)
    NOT_USED(remove_LostFocus, EventRegistrationToken)
    NOT_USED(add_AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler *, EventRegistrationToken *)
    NOT_USED(remove_AcceleratorKeyPressed, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* out) override {
        *out = parent;
        return S_OK;
    }
    NOT_USED(put_ParentWindow, HWND)
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    // Marks the controller closed, which makes current_view answer null, and takes the handlers
    // away. The view and the recorded fields stay. A second call changes nothing.
    HRESULT STDMETHODCALLTYPE Close() override {
        closed = TRUE;
        view->forget();  // a closed view raises no more events
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        view->AddRef();
        *out = view;
        return S_OK;
    }

protected:
    bool answers(REFIID riid) const override { return IsEqualIID(riid, IID_ICoreWebView2Controller); }
};

// The state shared by the COM objects above and the exported functions below. The raw pointers in
// it each hold a reference, released when a newer object takes the place.
struct Standin {
    // Read when an answer is delivered, not when creation is asked for. A change made while an
    // answer is waiting still counts.
    HRESULT environment_answer = S_OK;
    HRESULT controller_answer = S_OK;
    // Read when creation is asked for, so a change does not move an answer that is already
    // waiting.
    DWORD delay = 0;
    std::wstring user_data_folder;
    std::wstring entry;           // the entry point the shell started the engine through
    std::wstring target_version;  // what the shell's options asked for
    std::wstring language;        // the options' Language
    // Replaced by each successful creation, a popup's included. It is kept after Close, and
    // current_view checks `closed`.
    Controller* controller = nullptr;  // the last one made, kept for the tests
    DownloadArgs* download = nullptr;  // the last download started
    bool raising_new_window = false;   // inside the NewWindowRequested handler
    bool raising = false;              // inside any handler of the shell's
    int controllers_made = 0;
    BOOL popup_hosted = FALSE;         // the last new window was given a view of the caller's
    // Typed IUnknown because Environment is defined further down. standin_new_browser_version
    // casts it back.
    IUnknown* environment = nullptr;   // the last environment made, to raise its events
};
Standin& standin() {
    static Standin state;
    return state;
}

// What the shell gets from the entry point. It makes controllers, which are answered later from
// the message queue, and responses, which are answered at once.
class Environment final : public Object<ICoreWebView2Environment> {
public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        if (handler == nullptr) return E_POINTER;
        // The shell may release its handler as soon as this call returns. This reference travels
        // with the queued answer and is dropped once the handler has been invoked.
        handler->AddRef();
        later(standin().delay, [parent, handler] { answer_controller(parent, handler); });
        return S_OK;
    }

    // Answers once the gate a test may set (KORVENA_STANDIN_CONTROLLER_GATE,
    // an event's name) is open; until then the caller's loop runs on.
    static void answer_controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
        if (const char* gate = std::getenv("KORVENA_STANDIN_CONTROLLER_GATE")) {
            // Only the right to wait is asked for. An event that cannot be opened counts as open,
            // so a missing gate does not hold the controller back for good.
            HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, gate);
            // A timeout of 0 looks at the event without blocking. Waiting here would stop the very
            // message loop that has to keep running.
            const bool open = event == nullptr || WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
            if (event != nullptr) CloseHandle(event);
            if (!open) {
                // Looks again in 20 ms, with the same handler reference passed along.
                later(20, [parent, handler] { answer_controller(parent, handler); });
                return;
            }
        }
        {
            HRESULT answer = standin().controller_answer;
            Controller* made = nullptr;
            // On failure the handler gets the error and a null controller, and the controller made
            // before stays the current one.
            if (SUCCEEDED(answer)) {
                made = new Controller;
                made->parent = parent;
                // Drops Standin's reference to the previous controller. The object lives on if the
                // shell still holds it.
                if (standin().controller != nullptr) standin().controller->Release();
                // Stored before the handler runs, so the new view is already the current one while
                // the shell sets it up.
                standin().controller = made;
                ++standin().controllers_made;
                // Now there are two references: one for Standin and one for this function,
                // released after Invoke. The shell has to take its own inside the handler.
                made->AddRef();
            }
            handler->Invoke(answer, made);
            if (made != nullptr) made->Release();
            handler->Release();
        }
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                        LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** out) override {
        auto* response = new Response;
        // The response shares the shell's stream and does not copy it. The added reference keeps
        // the stream alive after the shell lets go of it.
        response->content = content;
        if (content != nullptr) content->AddRef();
        response->status = status;
        // Null texts become empty strings, since a std::wstring cannot be built from a null
        // pointer.
        response->reason = reason != nullptr ? reason : L"";
        response->headers = headers != nullptr ? headers : L"";
        *out = response;
        return S_OK;
    }
    NOT_USED(get_BrowserVersionString, LPWSTR *)
    ICoreWebView2NewBrowserVersionAvailableEventHandler* new_version = nullptr;
    ~Environment() override { drop(new_version); }
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                                                             EventRegistrationToken* token) override {
        keep(new_version, handler, token);
        return S_OK;
    }
    NOT_USED(remove_NewBrowserVersionAvailable, EventRegistrationToken)

protected:
    bool answers(REFIID riid) const override { return IsEqualIID(riid, IID_ICoreWebView2Environment); }
};

// The view that events are raised on: that of the last controller made, or null if there is none
// or it is closed. After a popup's controller is closed this does not fall back to the earlier
// window's view.
View* current_view() {
    Controller* controller = standin().controller;
    return controller != nullptr && !controller->closed ? controller->view : nullptr;
}

// Writes UTF-8 for the tests. The length -1 makes the conversion include the terminator.
void put_text(const std::wstring& text, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return;
    // A result of 0 means failure, such as a buffer that is too small. The text is then made
    // empty, so no half-written text without a terminator is left.
    if (WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out, static_cast<int>(size), nullptr, nullptr) == 0)
        out[0] = '\0';
}

// The response the shell put for a request of `view`, as status, headers and
// body; 0 where no filter lets the request through or the shell put none.
int raise_request(View* view, const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, char* headers,
                  std::size_t headers_size, char* body, std::size_t body_size, std::size_t* body_length) {
    // Both a handler and a matching filter are needed. Without either one the shell is not asked,
    // and 0 is returned with the caller's buffers untouched.
    if (view->resource == nullptr || !view->filtered(uri, context)) return 0;
    auto* args = new ResourceArgs;
    args->request->uri = uri;
    args->context = context;
    standin().raising = true;
    // The handler runs to its end inside this call, so a response counts only if it is put before
    // the handler returns. get_Request and put_Response work on `args` meanwhile.
    view->resource->Invoke(view, args);
    standin().raising = false;
    int status = 0;
    // The cast relies on the shell having made its response with CreateWebResourceResponse, which
    // creates this class.
    if (auto* response = static_cast<Response*>(args->response)) {
        status = response->status;
        put_text(response->headers, headers, headers_size);
        if (response->content != nullptr) {
            LARGE_INTEGER start{};
            // Goes back to the start, because a stream the shell has just written to stands at its
            // end and would read as empty.
            response->content->Seek(start, STREAM_SEEK_SET, nullptr);
            ULONG got = 0;
            // Reads at most `body_size` bytes and adds no terminator; the count tells the caller
            // how much is valid.
            response->content->Read(body, static_cast<ULONG>(body_size), &got);
            *body_length = got;
        }
    }
    // Released last: the arguments own the response whose fields were read above.
    args->Release();
    return status;
}

// Raises NavigationCompleted and does nothing where nobody listens. load_document uses it for its
// own outcomes, standin_navigation_completed for those a test dictates.
void complete_navigation(View* view, BOOL success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    if (view->navigation_completed == nullptr) return;
    auto* args = new NavigationCompletedArgs;
    args->success = success;
    args->status = status;
    standin().raising = true;
    view->navigation_completed->Invoke(view, args);
    standin().raising = false;
    args->Release();
}

// Loads the shown address again in the engine's order: NavigationStarting, the document request,
// then NavigationCompleted. TRUE means the shell answered the request itself. It serves Reload,
// standin_page_reload and standin_history_go.
BOOL load_document(View* view) {
    // A copy, because a handler may navigate during the events below and change the view's
    // address. The whole load keeps the address it began with.
    const std::wstring uri = view->navigated;
    if (view->navigation != nullptr) {
        auto* args = new NavigationArgs;
        args->uri = uri;
        standin().raising = true;
        view->navigation->Invoke(view, args);
        standin().raising = false;
        // Read before the release, which may delete the arguments.
        const BOOL cancel = args->cancel;
        args->Release();
        if (cancel) {
            // A cancelled load still ends with NavigationCompleted, as a failure with the
            // cancelled status. No document is requested or counted for it.
            complete_navigation(view, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
            return FALSE;
        }
    }
    ++view->documents_requested;
    std::string headers(4096, '\0');
    // Room for 1 << 20 = 1,048,576 bytes; a longer body is cut there.
    std::string body(1 << 20, '\0');
    std::size_t length = 0;
    const int status = raise_request(view, uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, headers.data(),
                                     headers.size(), body.data(), body.size(), &length);
    if (status == 0) return FALSE;  // the network's, which the test answers
    ++view->documents_answered;
    view->document_status = status;
    // Taken through c_str so that the string ends at the terminator and not at the full 4096
    // characters.
    view->document_headers = headers.c_str();
    // Cut by the length that was read, since a body may contain zero bytes.
    view->document_body = body.substr(0, length);
    // A status below 400 counts as success: 200 and 304 do, 404 does not. The error status passed
    // along is UNKNOWN in both cases.
    complete_navigation(view, status < 400 ? TRUE : FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    return TRUE;
}

// Reads failure answers for a whole program from its environment.
void read_environment_settings() {
    // Base 0 lets the value be written in hexadecimal: "0x80004005" becomes E_FAIL. The parse is
    // unsigned because failure codes have their top bit set. A variable that is not set leaves the
    // default, success.
    if (const char* text = std::getenv("KORVENA_STANDIN_ENVIRONMENT"))
        standin().environment_answer = static_cast<HRESULT>(std::strtoul(text, nullptr, 0));
    if (const char* text = std::getenv("KORVENA_STANDIN_CONTROLLER"))
        standin().controller_answer = static_cast<HRESULT>(std::strtoul(text, nullptr, 0));
    if (const char* text = std::getenv("KORVENA_STANDIN_DELAY_MS"))
        standin().delay = static_cast<DWORD>(std::strtoul(text, nullptr, 10));
}

// The file name of the module that holds `address`: who called the entry point.
std::wstring module_of(void* address) {
    HMODULE module = nullptr;
    // The first flag makes the second argument an address inside the module instead of a name. The
    // other leaves the module's reference count alone, so no FreeLibrary is due.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return L"?";
    wchar_t path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring name(path, length);
    // Keeps what follows the last separator. In "C:\app\shell.exe" that separator is at index 6,
    // so the name starts at 7. With no separator, npos + 1 wraps to 0 and the whole text is
    // returned.
    return name.substr(name.find_last_of(L"\\/") + 1);
}

// The environment's creation. A test in another process learns which module
// called it (Microsoft's loader, or the program itself) and what the options
// asked for through the file named by KORVENA_STANDIN_RECORD.
HRESULT start_environment(const std::wstring& caller, LPCWSTR user_data_folder, IUnknown* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    if (handler == nullptr) return E_POINTER;
    standin().entry = caller;
    standin().user_data_folder = user_data_folder != nullptr ? user_data_folder : L"";
    // Emptied first, so a start without options does not report the version of an earlier start.
    standin().target_version.clear();
    ICoreWebView2EnvironmentOptions* asked = nullptr;
    if (options != nullptr &&
        SUCCEEDED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions, reinterpret_cast<void**>(&asked)))) {
        // The options object allocates each string it returns, and this code has to free it.
        // CoTaskMemFree accepts null, so the calls need no condition.
        LPWSTR target = nullptr;
        if (SUCCEEDED(asked->get_TargetCompatibleBrowserVersion(&target)) && target != nullptr)
            standin().target_version = target;
        CoTaskMemFree(target);
        LPWSTR language = nullptr;
        standin().language.clear();
        if (SUCCEEDED(asked->get_Language(&language)) && language != nullptr) standin().language = language;
        CoTaskMemFree(language);
        // The arguments are appended after a space. "en" with "--x" gives "en --x"; without a
        // language the text begins with the space.
        LPWSTR arguments = nullptr;
        if (SUCCEEDED(asked->get_AdditionalBrowserArguments(&arguments)) && arguments != nullptr)
            standin().language += std::wstring(L" ") + arguments;
        CoTaskMemFree(arguments);
        asked->Release();
    }
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("KORVENA_STANDIN_RECORD", path, MAX_PATH);
    // The result is 0 when the variable is not set, and the size needed when the buffer is too
    // small. A value between the two proves that the whole path is in the buffer.
    if (length > 0 && length < MAX_PATH) {
        // Opened for appending, so several starts leave one line each, in order.
        if (FILE* file = std::fopen(path, "ab")) {
            // A dash stands for an empty version, so a line still has its two fields.
            std::fprintf(file, "%ls %ls\n", caller.c_str(),
                         standin().target_version.empty() ? L"-" : standin().target_version.c_str());
            std::fclose(file);
        }
    }
    // Held for the queued answer below, which releases it after the call.
    handler->AddRef();
    later(standin().delay, [handler] {
        // Looked up when the answer is due, so standin_configure can still change it after
        // creation was asked for.
        HRESULT answer = standin().environment_answer;
        Environment* made = SUCCEEDED(answer) ? new Environment : nullptr;
        if (made != nullptr) {
            // The second reference is for Standin. The first is dropped after Invoke, so the shell
            // has to take its own if it keeps the environment.
            made->AddRef();
            if (standin().environment != nullptr) standin().environment->Release();
            // Stored through ICoreWebView2Environment, the same way standin_new_browser_version
            // casts it back to the class.
            standin().environment = static_cast<ICoreWebView2Environment*>(made);
        }
        handler->Invoke(answer, made);
        if (made != nullptr) made->Release();
        handler->Release();
    });
    return S_OK;
}

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    BOOL, int, LPCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // The return address has to be taken here, in the exported function itself. Inside
    // start_environment it would point into this library and not at the caller.
    return start_environment(module_of(__builtin_return_address(0)), user_data_folder, options, handler);
}

__declspec(dllexport) void standin_configure(HRESULT environment, HRESULT controller, DWORD delay_ms) {
    // Stays in force for all later creations until it is set again. It replaces what DllMain read
    // from the process environment.
    standin().environment_answer = environment;
    standin().controller_answer = controller;
    standin().delay = delay_ms;
}

// Uses the last controller directly and not current_view, so a closed one can still be read, with
// `closed` set.
__declspec(dllexport) BOOL standin_read(StandinRecord* record) {
    Controller* controller = standin().controller;
    *record = StandinRecord{};
    copy_into(standin().user_data_folder, record->user_data_folder, MAX_PATH);
    copy_into(standin().entry, record->entry, 64);
    copy_into(standin().target_version, record->target_version, 64);
    // Before a controller exists the answer is FALSE, but the folder, the entry module and the
    // target version above are already filled in. The other fields are zero.
    if (controller == nullptr) return FALSE;
    record->parent = controller->parent;
    record->bounds = controller->bounds;
    record->visible = controller->visible;
    record->closed = controller->closed;
    record->bounds_updates = controller->bounds_updates;
    record->focus_moves = controller->focus_moves;
    record->dev_tools = controller->view->settings->dev_tools;
    record->reloads = controller->view->reloads;
    record->controllers_made = standin().controllers_made;
    record->zoom_control = controller->view->settings->zoom;
    record->script_count = controller->view->scripts;
    const View& view = *controller->view;
    // A view without filters gives an empty text, since front() must not be called on an empty
    // vector.
    copy_into(view.filters.empty() ? std::wstring() : view.filters.front().first, record->filter, 256);
    record->filters = static_cast<int>(view.filters.size());
    copy_into(view.navigated, record->navigated, 512);
    record->history_length = static_cast<int>(view.history.size());
    record->history_index = static_cast<int>(view.shown);
    record->documents_requested = view.documents_requested;
    record->documents_answered = view.documents_answered;
    return TRUE;
}

__declspec(dllexport) void standin_language(wchar_t* text, std::size_t size) {
    copy_into(standin().language, text, size);
}

__declspec(dllexport) void standin_script(wchar_t* text, std::size_t size) {
    // Goes to the controller directly, so the script can still be read after a close. Without a
    // controller the text is empty.
    copy_into(standin().controller != nullptr ? standin().controller->view->script : L"", text, size);
}

// Raises NavigationStarting alone and leaves the address and the history as they are. FALSE means
// that the shell let the navigation go, or that there was no open view or no handler to ask.
__declspec(dllexport) BOOL standin_navigate(const wchar_t* uri, BOOL redirected) {
    View* view = current_view();
    if (view == nullptr || view->navigation == nullptr) return FALSE;
    auto* args = new NavigationArgs;
    args->uri = uri;
    args->redirected = redirected;
    standin().raising = true;
    view->navigation->Invoke(view, args);
    standin().raising = false;
    BOOL cancel = args->cancel;
    args->Release();
    return cancel;
}

__declspec(dllexport) BOOL standin_new_window_with(const wchar_t* uri, const StandinFeatures* features) {
    View* view = current_view();
    if (view == nullptr || view->new_window == nullptr) return FALSE;
    auto* args = new NewWindowArgs;
    args->uri = uri;
    // Null leaves the features zeroed, which is how standin_new_window asks for a plain window.
    if (features != nullptr) args->features = *features;
    // Covers the handler's own run and not the wait that follows. This tells apart work the shell
    // does inside the event from work it puts off.
    standin().raising_new_window = true;
    view->new_window->Invoke(view, args);
    standin().raising_new_window = false;
    // A deferred request is answered later, from the caller's message queue.
    const ULONGLONG deadline = GetTickCount64() + 20000;
    MSG message;
    // Without a deferral the loop is skipped. With one it ends at Complete or after 20,000 ms, so
    // a shell that does not complete cannot hang the test.
    while (args->deferral != nullptr && !args->deferral->completed && GetTickCount64() < deadline) {
        // Wakes when a message arrives, or after 100 ms at the latest, so the deadline is checked
        // even when the queue stays quiet.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        // Completion is checked before each message, so messages queued behind the one that
        // completes the deferral are left for the caller's loop.
        while (!args->deferral->completed && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    BOOL handled = args->handled;
    // Compared while `args` still holds the view. The controller made last has to be the one whose
    // view the shell put; any other view counts as not hosted.
    standin().popup_hosted = args->new_window != nullptr && args->new_window == current_view();
    args->Release();
    return handled;
}

__declspec(dllexport) BOOL standin_new_window(const wchar_t* uri) { return standin_new_window_with(uri, nullptr); }

__declspec(dllexport) BOOL standin_popup_hosted() { return standin().popup_hosted; }

__declspec(dllexport) BOOL standin_content_loading(const wchar_t* source) {
    View* view = current_view();
    if (view == nullptr) return FALSE;
    // Committed before the event because the arguments carry no address: a handler reads it with
    // get_Source.
    view->commit(source);  // shown, whether anyone listens or not
    if (view->content_loading == nullptr) return FALSE;
    auto* args = new ContentLoadingArgs;
    view->content_loading->Invoke(view, args);
    args->Release();
    return TRUE;
}

__declspec(dllexport) BOOL standin_close_requested() {
    View* view = current_view();
    if (view == nullptr || view->close_requested == nullptr) return FALSE;
    // The event has no arguments, so the handler gets null and has to work from the sender. The
    // view is not used after this call, in which the shell may close it.
    view->close_requested->Invoke(view, nullptr);
    return TRUE;
}

__declspec(dllexport) BOOL standin_title_changed(const wchar_t* title) {
    View* view = current_view();
    if (view == nullptr || view->title_changed == nullptr) return FALSE;
    // Set before the event, since the handler fetches the title with get_DocumentTitle. Where
    // nobody listens the old title stays.
    view->title = title;
    view->title_changed->Invoke(view, nullptr);
    return TRUE;
}

__declspec(dllexport) BOOL standin_external_scheme(const wchar_t* uri) {
    View* view = current_view();
    // The handler lives in the tear-off, where the shell added it through the later interface. The
    // view's own slots do not know it, and a close clears it through forget.
    auto* handler = view != nullptr ? static_cast<ICoreWebView2LaunchingExternalUriSchemeEventHandler*>(
                                          standin_newer_external(view->newer))
                                    : nullptr;
    if (handler == nullptr) return FALSE;
    auto* args = new ExternalSchemeArgs;
    args->uri = uri;
    standin().raising = true;
    handler->Invoke(view, args);
    standin().raising = false;
    BOOL cancel = args->cancel;
    args->Release();
    return cancel;
}

__declspec(dllexport) int standin_memory_target() {
    View* view = current_view();
    // Gives -1 also where the view has no tear-off.
    return view != nullptr ? standin_newer_memory(view->newer) : -1;
}

__declspec(dllexport) BOOL standin_new_browser_version() {
    // Goes back down the way the pointer was stored: first to the interface, then to the class,
    // whose `new_version` the interface does not show.
    auto* environment = static_cast<Environment*>(static_cast<ICoreWebView2Environment*>(standin().environment));
    if (environment == nullptr || environment->new_version == nullptr) return FALSE;
    standin().raising = true;
    environment->new_version->Invoke(environment, nullptr);
    standin().raising = false;
    return TRUE;
}

__declspec(dllexport) BOOL standin_raising_new_window() { return standin().raising_new_window; }
__declspec(dllexport) BOOL standin_raising() { return standin().raising; }

__declspec(dllexport) void standin_process_failed(int kind) {
    View* view = current_view();
    if (view == nullptr || view->process_failed == nullptr) return;
    auto* args = new ProcessFailedArgs;
    // The number is passed through unchecked, so the handler sees exactly what the test gave.
    args->kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind);
    standin().raising = true;
    view->process_failed->Invoke(view, args);
    standin().raising = false;
    args->Release();
}

__declspec(dllexport) int standin_request(const wchar_t* uri, int context, char* headers, std::size_t headers_size,
                                          char* body, std::size_t body_size, std::size_t* body_length) {
    *body_length = 0;
    // Cleared before the early returns, so a request nobody answers does not leave an earlier
    // answer in the caller's buffer. The body is left alone; its length of 0 says that nothing is
    // in it.
    if (headers_size > 0) headers[0] = '\0';
    View* view = current_view();
    if (view == nullptr) return 0;
    return raise_request(view, uri, static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(context), headers, headers_size,
                         body, body_size, body_length);
}

__declspec(dllexport) int standin_document(char* headers, std::size_t headers_size, char* body, std::size_t body_size,
                                           std::size_t* body_length) {
    *body_length = 0;
    if (headers_size > 0) headers[0] = '\0';
    View* view = current_view();
    if (view == nullptr) return 0;
    if (headers_size > 0) {
        // Cut to leave room for the terminator, unlike raise_request, where headers that do not
        // fit come out empty.
        const std::size_t n = std::min(headers_size - 1, view->document_headers.size());
        std::memcpy(headers, view->document_headers.data(), n);
        headers[n] = '\0';
    }
    *body_length = std::min(body_size, view->document_body.size());
    // Copies raw bytes without a terminator; `body_length` tells how many there are.
    std::memcpy(body, view->document_body.data(), *body_length);
    return view->document_status;
}

__declspec(dllexport) BOOL standin_page_reload() {
    View* view = current_view();
    // Runs the load inside this call, so its events are over when the function returns. Reload
    // from the shell goes through the queue instead.
    return view != nullptr ? load_document(view) : FALSE;
}

__declspec(dllexport) BOOL standin_history_go(int delta) {
    View* view = current_view();
    if (view == nullptr) return FALSE;
    // Computed as a signed number, so going back past the first entry gives a negative index and
    // does not wrap. From entry 0 with a delta of -1 the result is -1, which is refused below.
    const auto index = static_cast<long long>(view->shown) + delta;
    // Also covers an empty history, where index 0 is already out of range. Nothing has been
    // changed at this point.
    if (index < 0 || index >= static_cast<long long>(view->history.size())) return FALSE;
    // Moves the position without commit, which would drop the entries ahead and make going forward
    // impossible.
    view->shown = static_cast<std::size_t>(index);
    view->navigated = view->history[view->shown];
    return load_document(view);
}

__declspec(dllexport) BOOL standin_download(const wchar_t* uri, wchar_t* result_path, std::size_t size) {
    View* view = current_view();
    if (view == nullptr || view->download == nullptr) return FALSE;
    auto* args = new DownloadArgs;
    args->operation->uri = uri;
    // The buffer is read here as a terminated string and written again after the event, so it has
    // to hold the engine's proposal on entry.
    args->path = result_path;
    standin().raising = true;
    view->download->Invoke(view, args);
    standin().raising = false;
    copy_into(args->path, result_path, size);
    // Gives the operation the path the event ended with, so later state changes report the place
    // the shell chose.
    args->operation->path = args->path;
    // Only the latest download is kept. The earlier one goes away here unless the shell holds
    // references to it.
    if (standin().download != nullptr) standin().download->Release();
    // The reference from `new` passes to Standin, which is why `args` is not released here. A
    // cancelled download is kept in the same way.
    standin().download = args;
    return args->cancel;
}

__declspec(dllexport) void standin_download_state(int state, BOOL can_resume) {
    DownloadArgs* args = standin().download;
    if (args == nullptr) return;
    Operation* operation = args->operation;
    // State and resumability are set before the handler runs, because the handler reads them back
    // from the operation.
    operation->state = static_cast<COREWEBVIEW2_DOWNLOAD_STATE>(state);
    operation->can_resume = can_resume;
    if (operation->handler != nullptr) {
        ICoreWebView2StateChangedEventHandler* handler = operation->handler;
        // The handler may remove itself while it runs, which drops the operation's reference. This
        // one keeps it alive until it has returned.
        handler->AddRef();
        standin().raising = true;
        handler->Invoke(operation, nullptr);
        standin().raising = false;
        handler->Release();
    }
}

__declspec(dllexport) void standin_finish_download(BOOL completed) {
    standin_download_state(completed ? COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED : COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED,
                           FALSE);
}

__declspec(dllexport) BOOL standin_message(const wchar_t* source, const wchar_t* text, wchar_t* reply,
                                           std::size_t size) {
    View* view = current_view();
    if (view == nullptr || view->messages.empty()) return FALSE;
    // Emptied first, so a reply left over from an earlier message cannot be taken for the answer
    // to this one.
    view->posted.clear();
    auto* args = new MessageArgs;
    args->source = source;
    args->text = text;
    // Goes through a copy of the list, since a handler that adds another or closes the view
    // changes the list itself.
    for (auto* handler : std::vector(view->messages)) handler->Invoke(view, args);
    args->Release();
    copy_into(view->posted, reply, size);
    // TRUE only if a handler posted a text that is not empty before it returned. A reply posted
    // later is not seen here.
    return !view->posted.empty();
}

__declspec(dllexport) BOOL standin_navigation_completed(const wchar_t* source, BOOL success, int status) {
    View* view = current_view();
    // Checked before the commit: where nobody listens, the address and the history stay as they
    // were, unlike in standin_content_loading.
    if (view == nullptr || view->navigation_completed == nullptr) return FALSE;
    view->commit(source);  // a failed page keeps its address as the view's source, in an entry
    complete_navigation(view, success, static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(status));
    return TRUE;
}

__declspec(dllexport) int standin_shown_string(wchar_t* text, std::size_t size) {
    View* view = current_view();
    copy_into(view != nullptr ? view->shown_string : L"", text, size);
    // The count covers all NavigateToString calls on this view, while the text is that of the last
    // one.
    return view != nullptr ? view->strings_shown : 0;
}

__declspec(dllexport) int standin_answer_scripts() {
    View* view = current_view();
    if (view == nullptr) return 0;
    // The list is taken out before any handler runs. A handler may run another script, which then
    // waits in the view's own list for the next call.
    auto pending = std::move(view->pending_scripts);
    // A vector that was moved from is valid but its content is not specified, so it is emptied
    // explicitly.
    view->pending_scripts.clear();
    for (auto* handler : pending) {
        // Each script succeeds with the JSON result 0, whatever it contained, as its text is not
        // kept.
        handler->Invoke(S_OK, L"0");
        handler->Release();
    }
    return static_cast<int>(pending.size());
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // Read once, when the library is loaded, before the entry point can be called. This way a test
    // can set the answers of a program it only starts and cannot reach with standin_configure.
    if (reason == DLL_PROCESS_ATTACH) read_environment_settings();
    return TRUE;
}
