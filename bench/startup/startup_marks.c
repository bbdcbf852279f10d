// Preloaded into a subject of the start-up timeline: marks the moments the
// toolkit and the engine are called, as failed openat() calls on a path
// under /startup-mark/ that the system-call trace records on the same clock
// as everything else. The subject's own calls resolve here first (a preloaded
// library precedes every other in symbol lookup, also for libraries opened
// later with RTLD_LOCAL), and each mark forwards to the real function.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

static void mark(const char* what) {
    char path[128];
    snprintf(path, sizeof path, "/startup-mark/%s", what);
    // The raw call: the C library may turn open() into something else.
    syscall(SYS_openat, AT_FDCWD, path, O_RDONLY);
}

// The next definition of a symbol: the engine and toolkit may sit in a
// library opened with RTLD_LOCAL, out of RTLD_NEXT's reach.
static void* real(const char* name) {
    static const char* const libraries[] = {"libwebkit2gtk-4.1.so.0", "libgtk-3.so.0"};
    void* found = dlsym(RTLD_NEXT, name);
    for (size_t i = 0; found == NULL && i < sizeof libraries / sizeof *libraries; ++i) {
        void* library = dlopen(libraries[i], RTLD_LAZY | RTLD_NOLOAD);
        if (library != NULL) found = dlsym(library, name);
    }
    if (found == NULL) {
        fprintf(stderr, "startup_marks: no %s\n", name);
        abort();
    }
    return found;
}

// The engine's helper processes inherit the environment; they need no marks.
__attribute__((constructor)) static void forget_preload(void) { unsetenv("LD_PRELOAD"); }

#define FORWARD(ret, name, params, args, before, after)   \
    ret name params {                                     \
        static ret(*next) params;                         \
        if (next == NULL) *(void**)&next = real(#name);     \
        mark(before);                                     \
        ret value = next args;                            \
        mark(after);                                      \
        return value;                                     \
    }

#define FORWARD_VOID(name, params, args, before, after)   \
    void name params {                                    \
        static void(*next) params;                        \
        if (next == NULL) *(void**)&next = real(#name);     \
        mark(before);                                     \
        next args;                                        \
        mark(after);                                      \
    }

FORWARD(int, gtk_init_check, (int* argc, char*** argv), (argc, argv), "toolkit-init", "toolkit-ready")
FORWARD_VOID(gtk_init, (int* argc, char*** argv), (argc, argv), "toolkit-init", "toolkit-ready")
FORWARD(void*, webkit_web_context_new_with_website_data_manager, (void* manager), (manager), "context-create",
        "context-ready")
FORWARD(void*, webkit_web_context_get_default, (void), (), "context-create", "context-ready")
FORWARD_VOID(webkit_web_context_set_spell_checking_languages, (void* context, const char* const* languages),
             (context, languages), "spelling-load", "spelling-ready")
FORWARD_VOID(webkit_web_view_load_uri, (void* view, const char* uri), (view, uri), "load-start", "load-started")
FORWARD(const char*, webkit_uri_scheme_request_get_path, (void* request), (request), "scheme-request",
        "scheme-request")
FORWARD_VOID(webkit_uri_scheme_request_finish, (void* request, void* stream, long length, const char* type),
             (request, stream, length, type), "scheme-answer", "scheme-answered")
FORWARD_VOID(webkit_uri_scheme_request_finish_with_response, (void* request, void* response),
             (request, response), "scheme-answer", "scheme-answered")
