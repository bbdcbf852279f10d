#pragma once
// Owners for GLib references, and a type-checked way to connect signals.

#include <glib-object.h>

#include <memory>
#include <utility>
#include <vector>

namespace shell::gtk {

// Holds one strong reference to a GObject; releases it with g_object_unref.
template <class T>
class ObjectRef {
public:
    ObjectRef() = default;
    // Takes over a reference the caller already owns (a "transfer full" return).
    static ObjectRef adopt(T* object) { return ObjectRef(object); }
    // Adds a reference of its own to a borrowed object.
    static ObjectRef retain(T* object) {
        if (object != nullptr) g_object_ref(object);
        return ObjectRef(object);
    }
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
    ObjectRef(ObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ObjectRef& operator=(ObjectRef&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ~ObjectRef() { reset(); }

    void reset() {
        if (object_ != nullptr) g_object_unref(std::exchange(object_, nullptr));
    }
    [[nodiscard]] T* get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    explicit ObjectRef(T* object) : object_(object) {}
    T* object_ = nullptr;
};

struct GFreeDeleter {
    void operator()(void* p) const noexcept { g_free(p); }
};
// A string GLib allocated and the caller owns.
using GString = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* e) const noexcept { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// Connects `handler` to `signal`, checking at compile time that the handler
// has the given C signature. Returns the handler id for disconnection.
template <class Signature, class Instance>
gulong connect(Instance* instance, const char* signal, Signature* handler, gpointer data) {
    return g_signal_connect(instance, signal, G_CALLBACK(handler), data);
}

// Disconnects every handler this owner connected, before the data they
// point to goes away: the engine may still emit while objects are torn down.
class SignalConnections {
public:
    void add(gpointer instance, gulong id) { ids_.emplace_back(instance, id); }
    void disconnect_all() {
        for (auto& [instance, id] : ids_) {
            if (G_IS_OBJECT(instance) && g_signal_handler_is_connected(instance, id))
                g_signal_handler_disconnect(instance, id);
        }
        ids_.clear();
    }
    ~SignalConnections() { disconnect_all(); }

private:
    std::vector<std::pair<gpointer, gulong>> ids_;
};

}  // namespace shell::gtk
