// Imports a function of Windows 10 1703 statically: the import check must refuse it.
#include <windows.h>

int main() { return SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) ? 0 : 1; }
