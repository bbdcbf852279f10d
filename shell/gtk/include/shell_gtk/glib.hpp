#pragma once
// Owners for GLib references and allocations, and a type-checked way to
// connect signals. GLib and GObject only, no toolkit: the facilities' Linux
// parts and the build tools use them as the GTK backend does.

#include <glib-object.h>

#include <memory>
#include <utility>
#include <vector>

namespace shell::glib {

// Gives back what an owner holds with `release` (g_object_unref, g_free, ...).
template <auto release>
struct Release {
    template <class T>
    void operator()(T* held) const noexcept {
        release(held);
    }
};

// Owns one reference or allocation of type T: takes over what the caller
// already owns (a "transfer full" return) and releases it once.
template <class T, auto release>
using Owner = std::unique_ptr<T, Release<release>>;

// One strong reference to a GObject.
template <class T>
using Object = Owner<T, g_object_unref>;
// Text, or any memory, that GLib allocated.
using Chars = Owner<char, g_free>;
using OwnedError = Owner<GError, g_error_free>;
using Variant = Owner<GVariant, g_variant_unref>;
using Bytes = Owner<GBytes, g_bytes_unref>;

inline void detach_source(GSource* source) {
    g_source_destroy(source);
    g_source_unref(source);
}
// One reference to an attached GSource; dropping it also detaches the source
// so its callback can no longer run.
using AttachedSource = Owner<GSource, detach_source>;

// A reference of its own to a borrowed object.
template <class T>
[[nodiscard]] Object<T> retain(T* object) {
    if (object != nullptr) g_object_ref(object);
    return Object<T>(object);
}

// Connects `handler` to `signal`, checking at compile time that the handler
// has the given C signature. Returns the handler id for disconnection.
// `release`, when given, frees `data` once the handler is disconnected
// (with the instance, at the latest).
template <class Signature, class Instance>
gulong connect(Instance* instance, const char* signal, Signature* handler, gpointer data,
               GConnectFlags flags = GConnectFlags(0), GClosureNotify release = nullptr) {
    return g_signal_connect_data(instance, signal, G_CALLBACK(handler), data, release, flags);
}

// The same, for a handler that runs after the default one.
template <class Signature, class Instance>
gulong connect_after(Instance* instance, const char* signal, Signature* handler, gpointer data) {
    return connect<Signature>(instance, signal, handler, data, G_CONNECT_AFTER);
}

// The same, for a handler whose data is `object`: disconnected when it goes.
template <class Signature, class Instance>
gulong connect_object(Instance* instance, const char* signal, Signature* handler, gpointer object) {
    return g_signal_connect_object(instance, signal, G_CALLBACK(handler), object, GConnectFlags(0));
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

}  // namespace shell::glib
