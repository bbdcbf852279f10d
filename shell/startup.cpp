/*
 * Runs a piece of work on a new thread with a chosen stack size and waits for it to finish, so to
 * the caller it acts like a plain call with a different stack.
 */
#include "shell/startup.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <string>

namespace shell {
namespace {

struct Job {
    std::function<void()> work;
};

#ifdef _WIN32
// Adapts the system's thread entry signature to the callable. Nothing here catches an exception,
// so the work must deal with its own.
DWORD WINAPI trampoline(LPVOID raw) {
    static_cast<Job*>(raw)->work();
    return 0;
}
#else
void* trampoline(void* raw) {
    static_cast<Job*>(raw)->work();
    return nullptr;
}
#endif

// Integer division rounds the size down to whole MiB, so 1.5 MiB is reported as 1MiB.
Error thread_error(std::size_t stack_bytes, std::int64_t code) {
    return Error{Error::Category::platform, code,
                 "unable to create thread with " + std::to_string(stack_bytes / (1024 * 1024)) +
                     "MiB stack"};
}

}  // namespace

Result<> run_on_thread(std::size_t stack_bytes, std::function<void()> work) {
    // The new thread gets a pointer to this local object, which is sound because the function
    // waits for the thread before returning.
    Job job{std::move(work)};
#ifdef _WIN32
    // The flag makes stack_bytes the reserved size; without it the value would set the initially
    // committed size.
    HANDLE thread = CreateThread(nullptr, stack_bytes, trampoline, &job,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return std::unexpected(thread_error(stack_bytes, GetLastError()));
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
#else
    pthread_attr_t attributes;
    // pthread functions return their error code instead of setting errno, hence the use of rc.
    if (int rc = pthread_attr_init(&attributes); rc != 0)
        return std::unexpected(thread_error(stack_bytes, rc));
    struct AttributesOwner {  // destroys the attributes on every path out
        pthread_attr_t* attributes;
        ~AttributesOwner() { pthread_attr_destroy(attributes); }
    } owner{&attributes};
    if (int rc = pthread_attr_setstacksize(&attributes, stack_bytes); rc != 0)
        return std::unexpected(thread_error(stack_bytes, rc));
    pthread_t thread;
    if (int rc = pthread_create(&thread, &attributes, trampoline, &job); rc != 0)
        return std::unexpected(thread_error(stack_bytes, rc));
    if (int rc = pthread_join(thread, nullptr); rc != 0)
        return std::unexpected(thread_error(stack_bytes, rc));
#endif
    return {};
}

}  // namespace shell
