/*
 * Keeps values under text keys in one list, as copied bytes or, for objects, as a counted
 * reference. Get and Put pass the instrument first and then use get and put, which host code also
 * calls directly. put checks and builds a whole entry before it touches the list, so a refused
 * value changes nothing, and it calls changed once the value is in place. get answers only for the
 * type code the value was put with. readInteger and readString also take a foreign dictionary and
 * then go through its interface.
 */
#include "host/dictionary.h"

#include <cstring>

#include "host/host_status.h"

namespace vorahost {
namespace {

// Runs before put or get has checked the key, so null is handled here: a std::string cannot be
// made from a null pointer.
std::string describePut(int32_t type, uint32_t size, const char* key) {
    return std::string(key ? key : "(null)") + " type " + std::to_string(type) + " size " + std::to_string(size);
}

}  // namespace

// put keeps keys unique, so the first match is the only one. The key must not be null, and the
// result holds only until the next put, which may move the entries.
const KeyedDictionary::Entry* KeyedDictionary::find(const char* key) const {
    for (const Entry& entry : entries_)
        if (entry.key == key) return &entry;
    return nullptr;
}

Status KeyedDictionary::put(int32_t type, const void* value, uint32_t size, const char* key) {
    if (key == nullptr || value == nullptr) return kHostStatus_BadArgument;
    Entry entry{key, type, {}, {}};
    switch (type) {
    case kVoraType_Object:
        if (size != kVoraObjectValueSize) return kHostStatus_TypeMismatch;
        // The value points to the object pointer, not to the object. The entry takes its own
        // reference and drops it when it is replaced or destroyed.
        entry.object = Ref<IVoraUnknown>::share(*static_cast<IVoraUnknown* const*>(value));
        break;
    case kVoraType_Integer:
        if (size != 4) return kHostStatus_TypeMismatch;
        entry.bytes.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + 4);
        break;
    case kVoraType_Guid:
        if (size != sizeof(Guid)) return kHostStatus_TypeMismatch;
        entry.bytes.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
        break;
    case kVoraType_GuidList:
        // Any whole number of Guids is accepted, none included: at 16 bytes each, 48 bytes make
        // three, and 40 are refused.
        if (size % sizeof(Guid) != 0) return kHostStatus_TypeMismatch;
        entry.bytes.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
        break;
    case kVoraType_String: {
        // Size 0: the length follows from the terminator. A size bounds the text.
        const char* text = static_cast<const char*>(value);
        // A sized text needs no terminator: abcdef with size 4 is kept as abcd. The zero added
        // below means a string entry never has empty bytes, which get relies on when it subtracts
        // one.
        size_t length = size == 0 ? std::strlen(text) : strnlen(text, size);
        entry.bytes.assign(text, text + length);
        entry.bytes.push_back(0);
        break;
    }
    default:
        return kHostStatus_TypeMismatch;
    }
    for (Entry& existing : entries_) {
        if (existing.key == entry.key) {
            // The key keeps its index. entry is moved from after this, so changed is given the
            // stored key, and an override can already read the new value.
            existing = std::move(entry);
            changed(existing.key);
            return kVoraStatus_Ok;
        }
    }
    entries_.push_back(std::move(entry));
    changed(entries_.back().key);
    return kVoraStatus_Ok;
}

Status KeyedDictionary::get(int32_t type, void* buffer, uint32_t size, const char* key) const {
    if (key == nullptr || buffer == nullptr) return kHostStatus_BadArgument;
    const Entry* entry = find(key);
    if (entry == nullptr) return kHostStatus_KeyNotFound;
    if (entry->type != type) return kHostStatus_TypeMismatch;
    switch (type) {
    case kVoraType_Object: {
        if (size < kVoraObjectValueSize) return kHostStatus_TypeMismatch;
        IVoraUnknown* object = entry->object.get();  // no new reference: the dictionary owns it
        // Copied as bytes, so the buffer need not be aligned for a pointer. A caller that keeps
        // the object longer than the entry must add a reference.
        std::memcpy(buffer, &object, sizeof object);
        return kVoraStatus_Ok;
    }
    case kVoraType_String: {
        // There must be room for the terminator; with size 0, size - 1 below would also wrap to
        // the largest unsigned value.
        if (size == 0) return kHostStatus_TypeMismatch;
        // Always terminated; a text longer than the buffer is cut.
        size_t length = entry->bytes.size() - 1;
        // For example hello read with size 4 gives hel and the terminator, and the status is still
        // 0.
        if (length > size - 1) length = size - 1;
        std::memcpy(buffer, entry->bytes.data(), length);
        static_cast<char*>(buffer)[length] = 0;
        return kVoraStatus_Ok;
    }
    default:
        // Other values are never cut: a 48-byte list does not go into 32 bytes. A larger buffer is
        // fine, and the bytes past the value stay as they were.
        if (size < entry->bytes.size()) return kHostStatus_TypeMismatch;
        std::memcpy(buffer, entry->bytes.data(), entry->bytes.size());
        return kVoraStatus_Ok;
    }
}

Status KeyedDictionary::Get(int32_t type, void* buffer, uint32_t size, const char* key) noexcept {
    Status status = instrument().enter("IVoraKeyedDictionary::Get", [&] { return describePut(type, size, key); });
    if (status != kVoraStatus_Ok) return status;
    return instrument().answer(get(type, buffer, size, key));
}

Status KeyedDictionary::Put(int32_t type, const void* value, uint32_t size, const char* key) noexcept {
    Status status = instrument().enter("IVoraKeyedDictionary::Put", [&] { return describePut(type, size, key); });
    if (status != kVoraStatus_Ok) return status;
    return instrument().answer(put(type, value, size, key));
}

Status KeyedDictionary::GetCount(uint32_t* count) noexcept {
    Status status = instrument().enter("IVoraKeyedDictionary::GetCount", [&] { return label(); });
    if (status != kVoraStatus_Ok) return status;
    *count = static_cast<uint32_t>(entries_.size());
    return instrument().answer(kVoraStatus_Ok);
}

// The key handed out points into the entry's own string, so it is borrowed and good only until the
// dictionary changes.
Status KeyedDictionary::GetEntry(uint32_t index, int32_t* type, uint32_t, const char** key) noexcept {
    Status status = instrument().enter("IVoraKeyedDictionary::GetEntry", [&] { return std::to_string(index); });
    if (status != kVoraStatus_Ok) return status;
    if (index >= entries_.size()) return kVoraStatus_IndexOutOfRange;
    *type = entries_[index].type;
    *key = entries_[index].key.c_str();
    return instrument().answer(kVoraStatus_Ok);
}

std::optional<int32_t> KeyedDictionary::integer(const char* key) const {
    int32_t value = 0;
    if (get(kVoraType_Integer, &value, 4, key) != kVoraStatus_Ok) return std::nullopt;
    return value;
}

std::optional<Guid> KeyedDictionary::guid(const char* key) const {
    Guid value{};
    if (get(kVoraType_Guid, &value, sizeof value, key) != kVoraStatus_Ok) return std::nullopt;
    return value;
}

// Reads the entry itself, since get would need the size beforehand. A stored empty list gives an
// empty vector, a missing key or another type gives nullopt.
std::optional<std::vector<Guid>> KeyedDictionary::guidList(const char* key) const {
    const Entry* entry = find(key);
    if (entry == nullptr || entry->type != kVoraType_GuidList) return std::nullopt;
    std::vector<Guid> ids(entry->bytes.size() / sizeof(Guid));
    if (!ids.empty()) std::memcpy(ids.data(), entry->bytes.data(), entry->bytes.size());
    return ids;
}

std::optional<std::string> KeyedDictionary::string(const char* key) const {
    const Entry* entry = find(key);
    if (entry == nullptr || entry->type != kVoraType_String) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(entry->bytes.data()));
}

IVoraUnknown* KeyedDictionary::object(const char* key) const {
    const Entry* entry = find(key);
    return entry != nullptr && entry->type == kVoraType_Object ? entry->object.get() : nullptr;
}

KeyedDictionary* KeyedDictionary::from(IVoraKeyedDictionary* dictionary) {
    return dynamic_cast<KeyedDictionary*>(dictionary);
}

std::optional<int32_t> readInteger(IVoraKeyedDictionary* dictionary, const char* key) {
    // A null dictionary fails this cast too and is caught by the test below.
    if (KeyedDictionary* own = KeyedDictionary::from(dictionary)) return own->integer(key);
    int32_t value = 0;
    if (dictionary == nullptr || dictionary->Get(kVoraType_Integer, &value, 4, key) != kVoraStatus_Ok)
        return std::nullopt;
    return value;
}

std::optional<std::string> readString(IVoraKeyedDictionary* dictionary, const char* key) {
    if (KeyedDictionary* own = KeyedDictionary::from(dictionary)) return own->string(key);
    // A foreign text has room for 255 characters and its terminator; the host's own strings come
    // back whole by the line above.
    char text[256];
    if (dictionary == nullptr || dictionary->Get(kVoraType_String, text, sizeof text, key) != kVoraStatus_Ok)
        return std::nullopt;
    return std::string(text);
}

}  // namespace vorahost
