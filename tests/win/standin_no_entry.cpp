// A library laid out as the WebView2 runtime's client library, or named as
// Microsoft's loader, that exports none of their entry points.
#include <windows.h>

extern "C" __declspec(dllexport) int standin_without_entry() { return 0; }
