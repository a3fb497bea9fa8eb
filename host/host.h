// Host: the reference host. It makes class instances of a loaded plug-in, lays each out with its
// InstanceHeader, and serves what the module asks of it: the host callback (host classes by
// class id, handle memory, the class file locator), allocators, the registry cache.
//
// One Host serves the command line, the integration tests and the unit tests alike; its test hook
// (call log, fault plan, reference accounting) is test_instrument.h, switched off unless a test
// switches it on.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/host_object.h"
#include "host/memory.h"
#include "host/plugin.h"
#include "host/registry_cache.h"
#include "platform/host_sound.h"
#include "platform/records.h"
#include "platform/ref.h"

namespace vorahost {

class Host;

// Makes a new object of a host class, seen through `interfaceId`.
using ClassFactory = std::function<Status(Host& host, const Guid& interfaceId, void** object)>;

// The control block of one class instance of the plug-in, kept by the host beside the
// instance's memory (header word 2 points to it).
class ClassInstance {
public:
    InstanceHeader* header() const { return header_; }
    IVoraUnknown* unknown() const { return instanceUnknown(header_); }
    const Guid& classId() const { return classId_; }
    int32_t refCount() const { return refCount_; }
    uint32_t instanceSize() const { return instanceSize_; }
    HostAllocator* allocator() const { return allocator_.get(); }
    // Interface objects made for this instance and still alive, one per interface.
    size_t liveInterfaceObjects() const { return objects_.size(); }

    // The control block of an instance this host made, or null.
    static ClassInstance* of(IVoraUnknown* instance);

private:
    friend class Host;
    friend class InstanceUnknown;
    ClassInstance() = default;

    Status queryInterface(const Guid& interfaceId, void** object);
    int32_t addRef();
    int32_t release();
    void forget(void* block);

    InstanceHeader* header_ = nullptr;
    const Plugin* plugin_ = nullptr;
    Guid classId_{};
    uint32_t instanceSize_ = 0;
    FreeInstanceFn freeInstance_ = nullptr;
    int32_t refCount_ = 1;
    std::vector<std::pair<Guid, IVoraUnknown*>> objects_;  // not counted: see forget()
    Ref<HostAllocator> allocator_;
    Ref<IVoraHostCallback> callback_;
};

class HostCallback final : public HostObject<HostCallback, IVoraHostCallback> {
public:
    explicit HostCallback(Host& host) : HostObject("host callback"), host_(host) {}

    Status CreateInstance(const Guid* classId, const Guid* interfaceId, void** object) noexcept override;
    // Besides itself, the callback answers for IVoraHandleMemory and IVoraClassFileLocator.
    bool queryExtra(const Guid& interfaceId, void** object);

private:
    Host& host_;
};

// Names the file that implements a class. The decoder class is implemented by the program that
// contains the host, so by default that program's file is named.
class ClassFileLocator final : public HostObject<ClassFileLocator, IVoraClassFileLocator> {
public:
    ClassFileLocator();

    Status LocateClassFile(const Guid* classId, char* fileName) noexcept override;

    void setFile(const Guid& classId, std::string fileName) { files_[classId.toString()] = std::move(fileName); }
    void removeFile(const Guid& classId) { files_.erase(classId.toString()); }

private:
    std::map<std::string, std::string> files_;
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // --- class instances of a plug-in
    // A new instance of `classId` with one reference for the caller, or null and the status of
    // the failing step (DllGetClassForm, the allocation, InitInstance).
    Ref<IVoraUnknown> createInstance(const Plugin& plugin, const Guid& classId, Status* status = nullptr);

    // --- what the module reaches through its instances
    IVoraHostCallback* callback() const { return callback_.get(); }
    // The allocator handed to DllGetClassInfo.
    HostAllocator* allocator() const { return allocator_.get(); }
    RegistryCache* registry() const { return registry_.get(); }
    HandleMemory* handleMemory() const { return handleMemory_.get(); }
    ClassFileLocator* locator() const { return locator_.get(); }
    // Whether the host callback answers for IVoraClassFileLocator (default: yes).
    void setLocatorAvailable(bool available) { locatorAvailable_ = available; }
    bool locatorAvailable() const { return locatorAvailable_; }

    // What the stream services last made a source stream over: a file's path, or the bytes of a
    // memory medium (neither for a medium that is a stream already). CompleteFormatRecord looks at
    // the data of the RUX file being read through it (host/format_completion.h).
    struct SourceMedium {
        std::string path;
        std::shared_ptr<const std::vector<uint8_t>> bytes;
    };
    void noteSource(SourceMedium medium) { lastSource_ = std::move(medium); }
    const SourceMedium& lastSource() const { return lastSource_; }

    // --- host classes made by CreateInstance
    void registerClass(const Guid& classId, ClassFactory factory);
    void removeClass(const Guid& classId);
    Status makeObject(const Guid& classId, const Guid& interfaceId, void** object);

    // The plug-in that registered itself as the decompressor of a compressor format (the
    // "CompressorFormat" entry), remembered by registerPlugin.
    void registerPlugin(const Plugin& plugin, Status* status = nullptr);
    const Plugin* registeredPlugin() const { return registeredPlugin_; }

private:
    Ref<HostCallback> callback_;
    Ref<HostAllocator> allocator_;
    Ref<RegistryCache> registry_;
    Ref<HandleMemory> handleMemory_;
    Ref<ClassFileLocator> locator_;
    bool locatorAvailable_ = true;
    SourceMedium lastSource_;
    std::map<std::string, ClassFactory> classes_;
    const Plugin* registeredPlugin_ = nullptr;
};

// A plug-in class instance's interface through the instance (QueryInterface on it).
template <class T>
Ref<T> queryInstance(IVoraUnknown* instance, Status* status = nullptr) {
    Ref<T> object;
    Status result = queryInterface(instance, &object);
    if (status != nullptr) *status = result;
    return object;
}

}  // namespace vorahost
