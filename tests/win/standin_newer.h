#pragma once
/* The stand-in view's ICoreWebView2_18/_19 tear-off (standin_newer.c). */
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A tear-off whose references are `view`'s; the ICoreWebView2_19 it is. */
void* standin_newer_make(IUnknown* view);
/* Drops the event handler it holds (a closed view raises nothing). */
void standin_newer_forget(void* newer);
void standin_newer_free(void* newer);
/* The shell's LaunchingExternalUriScheme handler, or null. */
void* standin_newer_external(void* newer);
/* The memory target the shell set: a COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL. */
int standin_newer_memory(void* newer);

#ifdef __cplusplus
}
#endif
