/* The stand-in view's later interfaces (ICoreWebView2_18 and _19), as a
   tear-off of the view: written in C, where the SDK's vtable is a plain
   structure, so that the hundred methods of the interfaces between answer
   E_NOTIMPL without being spelled out. Only the external-scheme event and
   the memory target do anything. */
#include <windows.h>
#include <WebView2.h>

#include "standin_newer.h"

typedef struct Newer {
    ICoreWebView2_19 iface;
    IUnknown* view; /* owns this; counts references for it */
    ICoreWebView2LaunchingExternalUriSchemeEventHandler* external;
    COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL memory;
} Newer;

static Newer* self(void* iface) { return (Newer*)iface; }

/* Any method the shell does not use: the x64 convention lets one stub take any arguments. */
static HRESULT STDMETHODCALLTYPE not_used(void) { return E_NOTIMPL; }

static HRESULT STDMETHODCALLTYPE query(ICoreWebView2_19* iface, REFIID riid, void** out) {
    return self(iface)->view->lpVtbl->QueryInterface(self(iface)->view, riid, out);
}
static ULONG STDMETHODCALLTYPE add_ref(ICoreWebView2_19* iface) {
    return self(iface)->view->lpVtbl->AddRef(self(iface)->view);
}
static ULONG STDMETHODCALLTYPE release(ICoreWebView2_19* iface) {
    return self(iface)->view->lpVtbl->Release(self(iface)->view);
}
static HRESULT STDMETHODCALLTYPE add_external(ICoreWebView2_19* iface,
                                              ICoreWebView2LaunchingExternalUriSchemeEventHandler* handler,
                                              EventRegistrationToken* token) {
    Newer* newer = self(iface);
    if (handler == NULL || token == NULL) return E_POINTER;
    handler->lpVtbl->AddRef(handler);
    if (newer->external != NULL) newer->external->lpVtbl->Release(newer->external);
    newer->external = handler;
    token->value = 1;
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE get_memory(ICoreWebView2_19* iface, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL* out) {
    if (out == NULL) return E_POINTER;
    *out = self(iface)->memory;
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE put_memory(ICoreWebView2_19* iface, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) {
    self(iface)->memory = level;
    return S_OK;
}

static ICoreWebView2_19Vtbl* table(void) {
    static ICoreWebView2_19Vtbl methods;
    static BOOL filled = FALSE;
    if (!filled) {
        void** slot = (void**)&methods;
        for (size_t i = 0; i < sizeof methods / sizeof(void*); ++i) slot[i] = (void*)not_used;
        methods.QueryInterface = query;
        methods.AddRef = add_ref;
        methods.Release = release;
        methods.add_LaunchingExternalUriScheme = add_external;
        methods.get_MemoryUsageTargetLevel = get_memory;
        methods.put_MemoryUsageTargetLevel = put_memory;
        filled = TRUE;
    }
    return &methods;
}

void* standin_newer_make(IUnknown* view) {
    Newer* newer = (Newer*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Newer));
    if (newer == NULL) return NULL;
    newer->iface.lpVtbl = table();
    newer->view = view;
    newer->memory = COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL;
    return newer;
}

void standin_newer_forget(void* newer) {
    if (newer != NULL && self(newer)->external != NULL) {
        self(newer)->external->lpVtbl->Release(self(newer)->external);
        self(newer)->external = NULL;
    }
}

void standin_newer_free(void* newer) {
    standin_newer_forget(newer);
    if (newer != NULL) HeapFree(GetProcessHeap(), 0, newer);
}

void* standin_newer_external(void* newer) { return newer != NULL ? (void*)self(newer)->external : NULL; }

int standin_newer_memory(void* newer) { return newer != NULL ? (int)self(newer)->memory : -1; }
