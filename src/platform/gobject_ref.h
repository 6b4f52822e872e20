// Owning handles for GLib values: references to GObjects and other
// reference-counted values, single-owner allocations, and signal connections.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace korvel::platform {

// Holds one reference to a reference-counted value and drops it when destroyed.
// `Ref` and `Unref` are the value's own reference functions.
template <class T, auto Ref, auto Unref>
class CountedRef {
public:
    CountedRef() = default;
    // Takes over a reference the caller already owns (e.g. from a *_new call).
    static CountedRef adopt(T* object) {
        CountedRef ref;
        ref.object_ = object;
        return ref;
    }
    // Adds a reference of its own.
    static CountedRef share(T* object) {
        if (object) Ref(object);
        return adopt(object);
    }
    CountedRef(const CountedRef& other) : object_(other.object_) {
        if (object_) Ref(object_);
    }
    CountedRef(CountedRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    CountedRef& operator=(CountedRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~CountedRef() {
        if (object_) Unref(object_);
    }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

inline void gobject_ref(gpointer object) { g_object_ref(object); }
inline void gobject_unref(gpointer object) { g_object_unref(object); }

template <class T>
using GObjectRef = CountedRef<T, gobject_ref, gobject_unref>;

// A single-owner GLib allocation, released with `Free` (g_free, g_error_free, ...).
template <auto Free>
struct FreeWith {
    template <class T>
    void operator()(T* value) const {
        Free(value);
    }
};
template <class T, auto Free>
using GOwned = std::unique_ptr<T, FreeWith<Free>>;

using GText = GOwned<char, g_free>;
using GErrorOwned = GOwned<GError, g_error_free>;
using GBytesOwned = GOwned<GBytes, g_bytes_unref>;

// One signal handler, disconnected when this is destroyed, unless its instance
// is gone already (the connection then went with it). Main thread only.
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, const char* signal, GCallback handler, gpointer data)
        : id_(g_signal_connect(instance, signal, handler, data)) {
        g_weak_ref_init(&instance_, instance);
    }
    SignalConnection(SignalConnection&& other) noexcept : id_(std::exchange(other.id_, 0)) {
        g_weak_ref_init(&instance_, nullptr);
        if (id_) {
            GObject* instance = static_cast<GObject*>(g_weak_ref_get(&other.instance_));
            g_weak_ref_set(&instance_, instance);
            if (instance) g_object_unref(instance);
        }
    }
    SignalConnection& operator=(SignalConnection&&) = delete;
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() {
        disconnect();
        g_weak_ref_clear(&instance_);
    }

    void disconnect() {
        if (!id_) return;
        if (GObject* instance = static_cast<GObject*>(g_weak_ref_get(&instance_))) {
            g_signal_handler_disconnect(instance, id_);
            g_object_unref(instance);
        }
        id_ = 0;
        g_weak_ref_set(&instance_, nullptr);
    }

private:
    gulong id_ = 0;
    GWeakRef instance_{};
};

}  // namespace korvel::platform
