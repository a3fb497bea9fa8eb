// HostObject: the base of every object of the reference host. It implements the three
// IVoraUnknown operations for all the interfaces an object offers, counts references, registers
// the object with the instrument's accounting and logs AddRef and Release with the object's
// label, so that tests can see what the module took and gave back.
//
//   class MemoryStream final : public HostObject<MemoryStream, IVoraByteStream> { ... };
//   Ref<MemoryStream> stream = makeHostObject<MemoryStream>(bytes);
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "host/test_instrument.h"
#include "platform/compressor_interfaces.h"
#include "platform/receptor_interfaces.h"
#include "platform/ref.h"
#include "platform/vora_unknown.h"

namespace vorahost {

// The base chain of the platform's derived interfaces: an object answers for the bases of the
// interfaces it implements.
template <class I>
struct InterfaceBase {
    using type = void;
};
template <>
struct InterfaceBase<IVoraReceptorSound> {
    using type = IVoraReceptor;
};
template <>
struct InterfaceBase<IVoraReceptorSoundStream> {
    using type = IVoraReceptorSound;
};
template <>
struct InterfaceBase<IVoraReceptorSoundBlocks> {
    using type = IVoraReceptorSound;
};
template <>
struct InterfaceBase<IVoraReceptorAnchor> {
    using type = IVoraReceptor;
};
template <>
struct InterfaceBase<IVoraSoundDecompress> {
    using type = IVoraSoundFilter;
};

template <class Derived, class First, class... Rest>
class HostObject : public First, public Rest... {
public:
    Status QueryInterface(const Guid* interfaceId, void** object) noexcept override {
        Status status = instrument().enter("IVoraUnknown::QueryInterface",
                                           [&] { return label_ + " " + interfaceId->toString(); });
        if (status != kVoraStatus_Ok) {
            *object = nullptr;
            return instrument().answer(status);
        }
        *object = nullptr;
        if (*interfaceId == IVoraUnknown::iid) {
            *object = static_cast<IVoraUnknown*>(static_cast<First*>(this));
        } else if (!findInterface<First, Rest...>(*interfaceId, object)) {
            *object = nullptr;
            if (!static_cast<Derived*>(this)->queryExtra(*interfaceId, object)) return kVoraStatus_NoInterface;
            return instrument().answer(kVoraStatus_Ok);  // queryExtra handed out a reference of its own
        }
        AddRef();
        return instrument().answer(kVoraStatus_Ok);
    }

    int32_t AddRef() noexcept override {
        instrument().note("IVoraUnknown::AddRef", [&] { return label_; });
        return ++refCount_;
    }

    int32_t Release() noexcept override {
        instrument().note("IVoraUnknown::Release", [&] { return label_; });
        int32_t count = --refCount_;
        if (count == 0) delete static_cast<Derived*>(this);
        return count;
    }

    int32_t refCount() const { return refCount_; }
    const std::string& label() const { return label_; }
    // Names the object in the call log ("source", "target stream").
    void setLabel(std::string label) { label_ = std::move(label); }

    // The object seen as one of its interfaces.
    template <class I>
    I* as() {
        return static_cast<I*>(static_cast<Derived*>(this));
    }

protected:
    explicit HostObject(const char* kind) : label_(kind) {
        instrument().objectCreated(static_cast<const void*>(this), kind);
    }
    virtual ~HostObject() { instrument().objectDestroyed(static_cast<const void*>(this)); }

    // Interfaces answered beyond those the object derives from (a view object, say); a Derived
    // may hide this. On success it stores a counted reference and returns true.
    bool queryExtra(const Guid&, void**) { return false; }

private:
    template <class I, class... More>
    bool findInterface(const Guid& interfaceId, void** object) {
        if (interfaceId == iidOf<I>() || matchesBase<I>(interfaceId)) {
            *object = static_cast<I*>(static_cast<Derived*>(this));
            return true;
        }
        if constexpr (sizeof...(More) > 0) return findInterface<More...>(interfaceId, object);
        return false;
    }

    // An object that implements a derived interface answers for its platform bases too, so that a
    // receptor asked for IVoraReceptor or IVoraReceptorSound hands out itself.
    template <class I>
    static bool matchesBase(const Guid& interfaceId) {
        return baseIdOf<I>(interfaceId);
    }
    template <class I>
    static bool baseIdOf(const Guid& interfaceId);

    int32_t refCount_ = 1;
    std::string label_;
};


template <class Derived, class First, class... Rest>
template <class I>
bool HostObject<Derived, First, Rest...>::baseIdOf(const Guid& interfaceId) {
    using Base = typename InterfaceBase<I>::type;
    if constexpr (std::is_void_v<Base>) {
        return false;
    } else {
        return interfaceId == iidOf<Base>() || baseIdOf<Base>(interfaceId);
    }
}

// Makes a host object; the reference that creation gives is the holder's.
template <class T, class... Args>
Ref<T> makeHostObject(Args&&... args) {
    return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

}  // namespace vorahost
