/*
 * Sets out the binary contract between the shell and the browser engine, so that calls in both
 * directions land on the right method. Control starts at a DLL entry point, which delivers an
 * environment to a completed handler; the environment creates a controller for a parent window,
 * again through a handler, and the controller hands out the ICoreWebView2 that navigates, runs
 * scripts and raises events. The engine implements most interfaces, while the shell implements the
 * handlers and the environment options. The compiler cannot check a declaration against the
 * engine: a moved slot or a changed parameter type still builds and then calls the wrong method at
 * run time.
 */
#pragma once
// The parts of the WebView2 COM interface that the shell calls, declared from
// the engine's public API reference: interface identifiers, and every method
// of each interface in vtable order (IUnknown's first, then a base version's
// methods before a later version's). Methods the shell never calls keep their
// slot with pointer-sized parameters of type void*.

#include <windows.h>
#include <objidl.h>
#include <unknwn.h>

#include <cstdint>

namespace shell::webview2 {

// The receipt that an add_ method writes and the matching remove_ method takes back to end the
// subscription. It travels by value as one 64-bit integer, so its size is part of the contract.
struct EventRegistrationToken {
    std::int64_t value;
};

// The fixed underlying type int keeps the enum at the four bytes the engine reads and, through
// get_ResourceContext, writes.
enum WebResourceContext : int { web_resource_context_all = 0 };
// The engine writes these values through get_State, so the numbers must stay as they are. An
// interrupted download is not always over: get_CanResume tells whether Resume can continue it.
enum DownloadState : int { download_in_progress = 0, download_interrupted = 1, download_completed = 2 };

// Declared ahead because the handlers below name these interfaces before their definitions; a
// pointer needs no more than the name.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2DownloadOperation;

// {4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    // Check `error` before using `environment`, which holds nothing usable after a failure. The
    // pointer is lent for the length of the call, so an implementation that keeps it must take its
    // own reference, as ComPtr::share does.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Environment* environment) = 0;
};
// {6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    // Same rule as for the environment: test `error` first, then take a reference. Without one the
    // controller, and the web view with it, may be gone once Invoke returns.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Controller* controller) = 0;
};
// {B99369F3-9B11-47B5-BC6F-8E7895FCEA17}
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    // `id` is what RemoveScriptToExecuteOnDocumentCreated expects. The string belongs to the
    // engine and must be copied if it is needed after Invoke.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR id) = 0;
};

// {49511172-CC67-4BCA-9923-137112F4C4CC}
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    // The result is JSON text, not the bare value: a script that evaluates to the string abc
    // arrives as "abc" with its quotes, and one that yields undefined arrives as null.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR result_as_json) = 0;
};

// {AAFCC94F-FA27-48FD-97DF-830EF75AAEC9}
struct ICoreWebView2WebResourceResponse : IUnknown {
    // An interface pointer written to an out-parameter carries a reference that the caller must
    // release; receiving it in ComPtr::put covers that.
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
    // The object written here is a COM object in spite of the void** type, so a caller would still
    // owe it a Release.
    virtual HRESULT STDMETHODCALLTYPE get_Headers(void** headers) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int status) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* phrase) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR phrase) = 0;
};

// {97055CD4-512C-4264-8B5F-E3F446CEA6A5}
struct ICoreWebView2WebResourceRequest : IUnknown {
    // Strings handed out through an LPWSTR* are allocated with CoTaskMemAlloc and become the
    // caller's to free, which CoString does. The LPCWSTR parameters of the put_ methods stay the
    // caller's own.
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Headers(void** headers) = 0;
};

// {E562E4F0-D7FA-43AC-8D71-C05150499F00}
struct ICoreWebView2Settings : IUnknown {
    // BOOL is a four-byte int, so a getter needs a BOOL variable; the address of a C++ bool would
    // give the engine too little room. Changed settings take hold from the next navigation, so set
    // them before the first Navigate.
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) = 0;
    // While this is FALSE, the page's messages do not reach the WebMessageReceived handler and the
    // PostWebMessage methods fail.
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) = 0;
    // Governs whether pages can reach objects registered with AddHostObjectToScript; it is
    // separate from web messages, which have their own switch above.
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) = 0;
};

// {5B495469-E119-438A-9B18-7604F25F2E49}
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    // The address about to be loaded, not the current one: until the navigation commits,
    // get_Source on the web view still gives the old page.
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) = 0;
    // A server redirect raises the event again with this set and with the same NavigationId, so a
    // handler that filters addresses sees each hop and not just the first address.
    virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(void** headers) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
    // The decision must be made before Invoke returns, since this interface offers no deferral.
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};
// {9ADBE429-F36D-432B-9DDC-F8881FBD76E3}
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    // Both pointers are lent for the call. The handler runs on the thread that created the web
    // view, from its message loop, so a long wait here stalls the window too.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

// {C1000D7C-4817-40EB-A2AE-3B929D5A8EE3}: what GetDeferral gives; the engine
// holds the event open until Complete.
struct ICoreWebView2Deferral : IUnknown {
    // Must be called once the postponed work is finished, on failure paths as well; otherwise the
    // event stays open and the page keeps waiting.
    virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

// {34ACB11C-FC37-4418-9132-F9C21D1EAFB9}
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    // The window given here becomes the target of the page's request. It must come from the same
    // environment as the sender and must not have been navigated yet.
    virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) = 0;
    // TRUE without put_NewWindow suppresses the popup. With neither call the engine opens a window
    // of its own, so a shell that wants to open the address elsewhere must set this.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) = 0;
    // What is written is an ICoreWebView2Deferral with a reference for the caller. It is needed
    // when the answer comes after Invoke returns, for example while a new controller is still
    // being created.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(void** deferral) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(void** features) = 0;
};
// {D4C185FE-C81C-4989-97AF-2D3FA7AB5651}
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

// {453E667F-12C7-49D4-BE6D-DDBE7956F57A}
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
    // Takes a response built by the environment's CreateWebResourceResponse. If none is set, the
    // request goes on to the network as usual.
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    // Lets the response be supplied after Invoke returns; set it with put_Response first and call
    // Complete afterwards.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(void** deferral) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(WebResourceContext* context) = 0;
};
// {AB00B74C-15F1-4646-80E8-E76341D25D71}
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    // Raised for requests that match a filter from AddWebResourceRequestedFilter; with a handler
    // but no filter nothing arrives.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// {0F99A40C-E962-4207-9E92-E3D542EFF849}
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    // The address of the document that posted the message. Compare it before acting on the
    // message, because the page may have navigated away from the shell's own content.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
    // Fails when the page posted something other than a string, such as an object or a number;
    // get_WebMessageAsJson covers those. A posted string hi reads as hi here and as "hi", quotes
    // included, in the JSON form.
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;
};
// {57213F19-00E6-49FA-8E07-898EA01ECBD2}
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

// {E99BBE21-43E9-4544-A732-282764EAFA60}
struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
    // The operation outlives this event. Keep a reference to it in order to follow the download
    // through add_StateChanged.
    virtual HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) = 0;
    // Expects a full path with the file name, not just a folder. It has to be set before the event
    // ends, which is when Invoke returns or, with a deferral, at Complete.
    virtual HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
    // Hides the engine's own download display and leaves the download running; put_Cancel is what
    // stops it.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(void** deferral) = 0;
};
// {EFEDC989-C396-41CA-83F7-07F845A55724}
struct ICoreWebView2DownloadStartingEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args) = 0;
};
// {81336594-7EDE-4BA9-BF71-ACF0A95B58DD}
struct ICoreWebView2StateChangedEventHandler : IUnknown {
    // `args` carries no details. The new state has to be read from `sender` with get_State, whose
    // interrupted value covers both failure and cancellation.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2DownloadOperation* sender, IUnknown* args) = 0;
};

// {3D6B6CF2-AFE1-44C7-A995-C65117714336}
struct ICoreWebView2DownloadOperation : IUnknown {
    // Progress events are not typed for use here: the void* parameter holds the slot, and a real
    // handler would need its interface declared first.
    virtual HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(void* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_EstimatedEndTimeChanged(void* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_EstimatedEndTimeChanged(EventRegistrationToken token) = 0;
    // The engine holds a reference to the handler while it is subscribed. A handler that itself
    // owns a reference to the operation forms a cycle, which remove_StateChanged with the token
    // written here breaks.
    virtual HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                                       EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* value) = 0;
    // Negative when the server did not announce a size, so it cannot be used as a divisor for
    // progress without a check.
    virtual HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_EstimatedEndTime(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_State(DownloadState* state) = 0;
    // Meaningful once get_State reports download_interrupted; the engine's enumeration is passed
    // as a plain int of the same size.
    virtual HRESULT STDMETHODCALLTYPE get_InterruptReason(int* reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
    virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
    virtual HRESULT STDMETHODCALLTYPE Resume() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanResume(BOOL* value) = 0;
};

// {76ECEACB-0462-4D94-AC83-423A6793775E}
struct ICoreWebView2 : IUnknown {
    // The first slot after IUnknown's three, that is slot 3 counting from 0. The interface adds 58
    // methods, so it ends at slot 60; inserting or removing one here would also shift the later
    // versions derived from it.
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    // Meant for small documents, as the engine limits the size of the text. The page does not get
    // the origin of the shell's usual address, so relative links and origin checks behave
    // differently.
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
    // Subscribe before the first Navigate, or the handler misses that navigation. The token is
    // needed only for a later remove_NavigationStarting.
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(void* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(void* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(void* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(void* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(void* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(void* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(void* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(void* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(void* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
    // The script runs in documents created afterwards, ahead of their own scripts, and not in the
    // one already open. Registration is asynchronous, so wait for the handler before a navigation
    // that depends on the script.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
    // Runs in the current document and returns at once; the outcome goes to the handler. For code
    // that must be there before the page's scripts, use AddScriptToExecuteOnDocumentCreated
    // instead.
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                                    ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE CapturePreview(int format, IStream* stream, void* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
    // `json` must be valid JSON, and the page receives it already parsed. PostWebMessageAsString
    // delivers its text unparsed, so {"a":1} is an object through this method and a
    // seven-character string through that one.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) = 0;
    // The page's side of the message channel; replies go back through the two PostWebMessage
    // methods above.
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR method, LPCWSTR parameters, void* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
    virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR event, void** receiver) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    // Without a handler here, window.open and links with a new target open windows that the shell
    // does not manage.
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(void* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(void* handler,
                                                                          EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                               EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
    // `uri` is a pattern in which * stands for any run of characters and ? for one. Matching
    // requests wait for the shell's handler, so a narrow pattern keeps other traffic out of it.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) = 0;
    // Must be given the same pattern and context as the call that added the filter.
    virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(void* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;
};

// {9E8F0CF8-E670-4B5E-B2BC-73E061E3184C}
struct ICoreWebView2_2 : ICoreWebView2 {
    // Slot 61, straight after the base version's last. Get this interface by QueryInterface with
    // iid_core_webview2_2, not by casting an ICoreWebView2 pointer: an older runtime answers
    // E_NOINTERFACE, whereas a blind cast would call past the end of its table.
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(void* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest* request) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(void* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CookieManager(void** manager) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) = 0;
};
// {A0D6DF20-3B92-416D-AA0C-437A9C727857}
struct ICoreWebView2_3 : ICoreWebView2_2 {
    // Suspension needs the controller to be hidden first through put_IsVisible(FALSE). Slot 68,
    // after the seven methods of ICoreWebView2_2.
    virtual HRESULT STDMETHODCALLTYPE TrySuspend(void* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE Resume() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* value) = 0;
    // Serves files of a local folder under a made-up host name, as an alternative to answering
    // WebResourceRequested. `access` is an enumeration passed as an int.
    virtual HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(LPCWSTR host, LPCWSTR folder, int access) = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR host) = 0;
};
// {20D02D59-6DF2-42DC-BD06-F98A694B1302}
struct ICoreWebView2_4 : ICoreWebView2_3 {
    virtual HRESULT STDMETHODCALLTYPE add_FrameCreated(void* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken token) = 0;
    // Slot 75: 61 slots up to the base version, 7 from _2, 5 from _3 and the two FrameCreated
    // methods before it, counting from 0. This is why the unused methods above still have to be
    // declared.
    virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                           EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) = 0;
};

// {4D00C0D1-9434-4EB6-8078-8697A560334F}
struct ICoreWebView2Controller : IUnknown {
    // Visibility belongs to the controller and does not follow the parent window by itself, so
    // minimising or hiding the parent calls for a put_IsVisible as well.
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
    // The rectangle is in the parent's client coordinates. The engine does not resize itself with
    // the window, so the shell must call this whenever the client area changes. RECT is passed by
    // value, and a pointer parameter would change the contract.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(void* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
    // Applies both changes in one step, which avoids a layout at the new size with the old zoom.
    virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(void* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_GotFocus(void* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_LostFocus(void* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(void* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) = 0;
    // Call it when the parent window moves, even if its size stays the same; otherwise menus and
    // popups of the page may appear at the old place.
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    // Ends the web view, after which calls on its interfaces fail. Closing explicitly matters
    // because leftover references, such as those held by handlers, could otherwise keep the
    // browser running after the window is gone.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // Gives a new reference to the base version; the later versions are then queried from it.
    // Fetch it before Close.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) = 0;
};

// {2FDE08A8-1E9A-4766-8C05-95A9CEB9D1C5}: implemented by the shell and read by
// the engine when it starts; the strings it hands out are CoTaskMemAlloc'd.
struct ICoreWebView2EnvironmentOptions : IUnknown {
    // The implementation must allocate a fresh string per call, since the engine frees what it
    // receives. Handing out a literal or a member's buffer would make it free memory that
    // CoTaskMemAlloc did not create.
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
    // Pure virtual like the rest, so the shell's options class must define the put_ methods too,
    // or it stays abstract and cannot be created.
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// {B96D755E-0319-4E92-A296-23436F46A1FC}
struct ICoreWebView2Environment : IUnknown {
    // Returning success means that creation has started; the controller itself, or a later
    // failure, comes to the handler. The calling thread must pump messages, or the handler never
    // runs, and `parent` must still exist when it does.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    // Builds the object that put_Response takes. `headers` is one block of "Name: value" lines
    // separated by line breaks, and `content` is read as a stream, so its position should be at
    // the start of the body.
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                                LPCWSTR headers,
                                                                ICoreWebView2WebResourceResponse** response) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) = 0;
    // Reports that a newer runtime has been installed. The running environment keeps its version
    // until it is released and a new one is created.
    virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(void* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;
};

// Interface identifiers, for QueryInterface on both sides.
inline constexpr IID iid_unknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// The first three groups of the braced form become one 32-bit and two 16-bit numbers, and the last
// two groups become eight single bytes: B6B5-124FEE6CC14D turns into b6, b5, 12, 4f, ee, 6c, c1,
// 4d. This one goes with the environment handler when Callback::make builds it.
inline constexpr IID iid_environment_completed = {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr IID iid_controller_completed = {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr IID iid_add_script_completed = {0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
inline constexpr IID iid_execute_script_completed = {0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
// A handler's identifier must belong to the interface it implements. Unknown compares the engine's
// query with this value alone, so a mismatched pair would refuse the right query or hand out an
// object with the wrong methods.
inline constexpr IID iid_navigation_starting_handler = {0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr IID iid_new_window_requested_handler = {0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr IID iid_web_resource_requested_handler = {0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr IID iid_web_message_received_handler = {0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr IID iid_download_starting_handler = {0xefedc989, 0xc396, 0x41ca, {0x83, 0xf7, 0x07, 0xf8, 0x45, 0xa5, 0x57, 0x24}};
inline constexpr IID iid_state_changed_handler = {0x81336594, 0x7ede, 0x4ba9, {0xbf, 0x71, 0xac, 0xf0, 0xa9, 0x5b, 0x58, 0xdd}};
// Unlike the handler identifiers, the four that start here are what the shell passes when it
// queries the engine's object. The event argument interfaces have no constants because Invoke
// receives them already typed.
inline constexpr IID iid_core_webview2 = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
inline constexpr IID iid_core_webview2_2 = {0x9e8f0cf8, 0xe670, 0x4b5e, {0xb2, 0xbc, 0x73, 0xe0, 0x61, 0xe3, 0x18, 0x4c}};
inline constexpr IID iid_core_webview2_3 = {0xa0d6df20, 0x3b92, 0x416d, {0xaa, 0x0c, 0x43, 0x7a, 0x9c, 0x72, 0x78, 0x57}};
inline constexpr IID iid_core_webview2_4 = {0x20d02d59, 0x6df2, 0x42dc, {0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02}};
inline constexpr IID iid_controller = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
inline constexpr IID iid_environment = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
// Answered by the shell's own options object. If its QueryInterface does not recognise this value,
// the engine cannot reach the options.
inline constexpr IID iid_environment_options = {0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};

// The runtime version that matches the SDK (1.0.2420.47) whose interfaces are
// declared here: the engine refuses runtimes older than this.
inline constexpr wchar_t target_browser_version[] = L"123.0.2420.47";

// Microsoft's redistributable loader, beside the executable, and its two
// documented entry points.
inline constexpr wchar_t loader_dll[] = L"WebView2Loader.dll";
using GetAvailableBrowserVersionString = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_executable_folder,
                                                                  LPWSTR* version_info);
// A narrow string, unlike the DLL name above it, because GetProcAddress takes export names as
// char. The version text that the function returns must be freed with CoTaskMemFree.
inline constexpr char get_available_version_entry[] = "GetAvailableCoreWebView2BrowserVersionString";
using CreateEnvironmentWithOptions = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_executable_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
// The returned HRESULT covers the start of the creation; the environment arrives later through the
// handler, so both places need a failure path.
inline constexpr char create_environment_with_options_entry[] = "CreateCoreWebView2EnvironmentWithOptions";

// Without the loader: the runtime client's entry point (not part of the
// documented API), what the loader calls once it has found the runtime's folder.
using CreateEnvironmentInternal = HRESULT(STDAPICALLTYPE*)(BOOL check_running_instance, int runtime_type,
                                                           LPCWSTR user_data_folder, IUnknown* options,
                                                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
// `options` is typed as plain IUnknown, so the client has to query it for iid_environment_options.
// As the export is undocumented, a runtime may lack it: GetProcAddress then gives null, which must
// be checked before the call.
inline constexpr char create_environment_entry[] = "CreateWebViewEnvironmentWithOptionsInternal";
// Below the runtime's version folder.
inline constexpr wchar_t runtime_client_dll[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";

}  // namespace shell::webview2
