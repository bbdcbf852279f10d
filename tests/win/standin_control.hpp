#pragma once
// What the stand-in WebView2 runtime (standin_runtime.cpp) lets a test see and
// do: its record of the shell's calls, and engine events raised on demand.
// Plain C functions, found with GetProcAddress in the loaded runtime library.

#include <windows.h>

#include <cstddef>

extern "C" {

// Make environment or controller creation answer with these results; the
// answers come after `delay_ms` on the calling thread's message queue.
using StandinConfigure = void (*)(HRESULT environment, HRESULT controller, DWORD delay_ms);

struct StandinRecord {
    HWND parent;
    RECT bounds;
    BOOL visible;
    BOOL zoom_control;
    BOOL closed;
    wchar_t user_data_folder[MAX_PATH];
    wchar_t filter[256];  // the first WebResourceRequested filter the view was given
    int filters;          // how many it has now
    wchar_t navigated[512];
    int bounds_updates;
    int script_count;
    int focus_moves;  // MoveFocus calls on the controller
    BOOL dev_tools;   // the view's AreDevToolsEnabled
    int reloads;      // Reload calls on the current view
    int controllers_made;
    wchar_t entry[64];           // the module that called the runtime's entry point
    wchar_t target_version[64];  // the options' TargetCompatibleBrowserVersion
    // The view's history: its entries (a new address committed adds one; a
    // reload keeps the entry) and which one is shown.
    int history_length;
    int history_index;
    // Top-level document loads the view started (after NavigationStarting), and
    // how many of them the shell answered itself; the rest went to the network.
    int documents_requested;
    int documents_answered;
};
using StandinRead = BOOL (*)(StandinRecord* record);
// The environment options' Language, then a space and its AdditionalBrowserArguments
// where it has any, up to `size` characters (empty: none).
using StandinLanguage = void (*)(wchar_t* text, std::size_t size);
// The first injected script, up to `size` characters.
using StandinScript = void (*)(wchar_t* text, std::size_t size);

// Each raises one event on the view and returns what the shell answered.
using StandinNavigate = BOOL (*)(const wchar_t* uri, BOOL redirected);  // Cancel
// Handled, once a deferral taken by the shell is complete (the caller's queue runs meanwhile).
using StandinNewWindow = BOOL (*)(const wchar_t* uri);
// The same, with the window features the page asked for.
struct StandinFeatures {
    BOOL has_position;
    BOOL has_size;
    UINT32 left;
    UINT32 top;
    UINT32 width;
    UINT32 height;
};
using StandinNewWindowWith = BOOL (*)(const wchar_t* uri, const StandinFeatures* features);
// Whether the last new window answered was given a view of the shell's own,
// which is now the stand-in's current view (standin_navigate and the rest
// then raise their events in the popup).
using StandinPopupHosted = BOOL (*)();
// The current view's page starts to show `source` (ContentLoading); false where nobody listens.
using StandinContentLoading = BOOL (*)(const wchar_t* source);
// The current view's page has the title `title` (DocumentTitleChanged); false where nobody listens.
using StandinTitleChanged = BOOL (*)(const wchar_t* title);
// The current view's page asks to close its window (window.close()).
using StandinCloseRequested = BOOL (*)();
// Whether the shell's NewWindowRequested handler is running right now.
using StandinRaisingNewWindow = BOOL (*)();
// Whether any handler of the shell's is running right now, inside an event of the stand-in's.
using StandinRaising = BOOL (*)();
// Raises LaunchingExternalUriScheme (ICoreWebView2_18) on the current view; returns Cancel.
using StandinExternalScheme = BOOL (*)(const wchar_t* uri);
// The current view's MemoryUsageTargetLevel (ICoreWebView2_19), -1 without a view.
using StandinMemoryTarget = int (*)();
// Raises NewBrowserVersionAvailable on the last environment made; false where nobody listens.
using StandinNewBrowserVersion = BOOL (*)();
// Raises ProcessFailed with a COREWEBVIEW2_PROCESS_FAILED_KIND.
using StandinProcessFailed = void (*)(int kind);
// A request of the current view in a COREWEBVIEW2_WEB_RESOURCE_CONTEXT, raised
// where a filter of the view's matches it: status (0 with no response set or no
// event), headers as CR LF lines, and the body.
using StandinRequest = int (*)(const wchar_t* uri, int context, char* headers, std::size_t headers_size, char* body,
                               std::size_t body_size, std::size_t* body_length);
// The last top-level document the shell answered a load of the view with, as
// StandinRequest gives it (0: none yet).
using StandinDocument = int (*)(char* headers, std::size_t headers_size, char* body, std::size_t body_size,
                                std::size_t* body_length);
// The current view's page reloads itself (location.reload(), or the user's
// reload key): NavigationStarting, then its document request, then, where the
// shell answered it, NavigationCompleted. Returns whether the shell answered;
// otherwise the load is the network's, which the test ends with
// StandinNavigationCompleted. Reload() from the shell does the same, from the queue.
using StandinPageReload = BOOL (*)();
// The user goes `delta` entries back or forward in the current view's history,
// which then loads that entry's document as StandinPageReload does.
using StandinHistoryGo = BOOL (*)(int delta);
// Starts a download; `result_path` in: the engine's proposal, out: where it will save.
// Returns Cancel.
using StandinDownload = BOOL (*)(const wchar_t* uri, wchar_t* result_path, std::size_t size);
// Ends the last started download: completed or interrupted.
using StandinFinishDownload = void (*)(BOOL completed);
// Moves the last started download to a COREWEBVIEW2_DOWNLOAD_STATE, resumable or
// not when interrupted (the user may resume it from the engine's list).
using StandinDownloadState = void (*)(int state, BOOL can_resume);
// Sends a web message (string) from `source`; copies the last message posted back.
using StandinMessage = BOOL (*)(const wchar_t* source, const wchar_t* text, wchar_t* reply, std::size_t size);
// Raises NavigationCompleted for `source`, which the view then shows (a new
// address commits a history entry, an engine's error page too): success, or a
// COREWEBVIEW2_WEB_ERROR_STATUS.
using StandinNavigationCompleted = BOOL (*)(const wchar_t* source, BOOL success, int status);
// The last NavigateToString document, up to `size` characters; returns how many were shown.
using StandinShownString = int (*)(wchar_t* text, std::size_t size);
// Completes the scripts the shell asked to run, as a page that responds; returns how many.
using StandinAnswerScripts = int (*)();
}
