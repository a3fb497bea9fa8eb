// Ref<T>: the one holder of counted references, for held fields and for locals alike.
//
//   Ref<T>::adopt(p)   takes over a reference the caller already owns (no AddRef);
//   Ref<T>::share(p)   takes a reference of its own (AddRef);
//   put()              releases what is held and gives the address for an out-parameter;
//   detach()           hands the reference over to the caller;
//   copyOut()          a new reference for the caller, the holder keeping its own;
//   ~Ref, reset()      release it, when not null.
//
// There is no implicit construction from T*: every raw pointer becomes a Ref by saying whether
// it is adopted or shared. Borrow with T*, hand over with Ref<T>.
#pragma once

#include <type_traits>
#include <utility>

#include "platform/vora_unknown.h"

template <class T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    ~Ref() { reset(); }

    [[nodiscard]] static Ref adopt(T* object) noexcept {
        Ref ref;
        ref.object_ = object;
        return ref;
    }
    [[nodiscard]] static Ref share(T* object) noexcept {
        Ref ref;
        ref.object_ = object;
        if (object) object->AddRef();
        return ref;
    }

    Ref(const Ref& other) noexcept : object_(other.object_) {
        if (object_) object_->AddRef();
    }
    Ref(Ref&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    // From a holder of a derived type: the reference moves over.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(Ref<U>&& other) noexcept : object_(other.detach()) {}
    Ref& operator=(const Ref& other) noexcept {
        Ref copy(other);
        swap(copy);
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept {
        Ref moved(std::move(other));
        swap(moved);
        return *this;
    }
    Ref& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }

    // Releases the reference, if any; the holder is null afterwards. The field is cleared before
    // the Release, so that the object never sees itself held by a holder it is leaving.
    void reset() noexcept {
        T* old = object_;
        object_ = nullptr;
        if (old) old->Release();
    }

    // For out-parameters of type T**: releases what is held first.
    [[nodiscard]] T** put() noexcept {
        reset();
        return &object_;
    }
    // For out-parameters of type void** (QueryInterface, CreateInstance).
    [[nodiscard]] void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }

    [[nodiscard]] T* detach() noexcept {
        T* object = object_;
        object_ = nullptr;
        return object;
    }

    // For handing out what a field holds: the caller gets a reference of its own (none for null).
    [[nodiscard]] T* copyOut() const noexcept {
        if (object_) object_->AddRef();
        return object_;
    }

    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    void swap(Ref& other) noexcept { std::swap(object_, other.object_); }

private:
    T* object_ = nullptr;
};

// QueryInterface into a holder of the right type: the id comes from the type.
template <class T>
Status queryInterface(IVoraUnknown* from, Ref<T>* to) noexcept {
    return from->QueryInterface(&iidOf<T>(), to->putVoid());
}
