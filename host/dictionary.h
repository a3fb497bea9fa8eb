// KeyedDictionary: the host's IVoraKeyedDictionary, for every type code. Entries keep the order
// in which their keys were first put; putting an existing key replaces its value in place.
//
// Host code reads and writes its own dictionaries through the typed C++ accessors, which bypass
// the instrument; the interface operations are what the module calls, and they are logged and
// can be made to fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/host_object.h"
#include "platform/host_objects.h"

namespace vorahost {

class KeyedDictionary : public HostObject<KeyedDictionary, IVoraKeyedDictionary> {
public:
    KeyedDictionary() : HostObject("dictionary") {}

    // --- IVoraKeyedDictionary
    Status Reserved0() noexcept override { return kVoraStatus_NotImplemented; }
    Status Reserved1() noexcept override { return kVoraStatus_NotImplemented; }
    Status Get(int32_t type, void* buffer, uint32_t size, const char* key) noexcept override;
    Status Put(int32_t type, const void* value, uint32_t size, const char* key) noexcept override;
    Status Reserved2() noexcept override { return kVoraStatus_NotImplemented; }
    Status GetCount(uint32_t* count) noexcept override;
    Status GetEntry(uint32_t index, int32_t* type, uint32_t reserved, const char** key) noexcept override;

    // --- typed access for host code (not instrumented)
    Status put(int32_t type, const void* value, uint32_t size, const char* key);
    Status get(int32_t type, void* buffer, uint32_t size, const char* key) const;
    void putInteger(const char* key, int32_t value) { put(kVoraType_Integer, &value, 4, key); }
    void putGuid(const char* key, const Guid& value) { put(kVoraType_Guid, &value, sizeof(Guid), key); }
    void putString(const char* key, const std::string& value) { put(kVoraType_String, value.c_str(), 0, key); }
    void putObject(const char* key, IVoraUnknown* object) { put(kVoraType_Object, &object, kVoraObjectValueSize, key); }
    std::optional<int32_t> integer(const char* key) const;
    std::optional<Guid> guid(const char* key) const;
    std::optional<std::vector<Guid>> guidList(const char* key) const;
    std::optional<std::string> string(const char* key) const;
    IVoraUnknown* object(const char* key) const;  // borrowed; null when absent
    size_t size() const { return entries_.size(); }
    // Entry index in order: key and type.
    const std::string& keyAt(size_t index) const { return entries_[index].key; }
    int32_t typeAt(size_t index) const { return entries_[index].type; }

    // Our own dictionary behind an interface pointer, or null for a foreign one.
    static KeyedDictionary* from(IVoraKeyedDictionary* dictionary);

protected:
    explicit KeyedDictionary(const char* kind) : HostObject(kind) {}
    // Called after every successful put, so that a derived dictionary can follow its entries.
    virtual void changed(const std::string&) {}

private:
    struct Entry {
        std::string key;
        int32_t type;
        std::vector<uint8_t> bytes;  // the value; for a string, the text and its terminator
        Ref<IVoraUnknown> object;
    };
    const Entry* find(const char* key) const;

    std::vector<Entry> entries_;
};

// Reads a value through the interface (for dictionaries that may be foreign).
std::optional<int32_t> readInteger(IVoraKeyedDictionary* dictionary, const char* key);
std::optional<std::string> readString(IVoraKeyedDictionary* dictionary, const char* key);

}  // namespace vorahost
