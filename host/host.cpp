/*
 * Joins the host to a plug-in: it makes instances of the plug-in's classes, answers requests for
 * host objects by class id, and has the plug-in register itself. createInstance puts an
 * InstanceUnknown at the start of memory that the plug-in then initialises, while a separate
 * ClassInstance holds the reference count and the list of interface objects. Calls on the unknown
 * go to that ClassInstance, whose last release lets the plug-in clean up before both are freed.
 * registerPlugin uses the same path for each class that offers IVoraRegister.
 */
#include "host/host.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "host/host_classes.h"
#include "host/host_status.h"
#include "platform/agent_interfaces.h"
#include "platform/ids.h"

namespace vorahost {

// The instance's own IVoraUnknown, placed at the start of the instance's memory: its table is
// header word 1 and its fields are words 2 to 6.
class InstanceUnknown final : public IVoraUnknown {
public:
    InstanceUnknown(ClassInstance* control, IVoraHostCallback* callback, IVoraHostAllocator* allocator)
        : control_(control), callback_(callback), allocator_(allocator) {}

    Status QueryInterface(const Guid* interfaceId, void** object) noexcept override {
        Status status = instrument().enter("instance::QueryInterface", [&] { return interfaceId->toString(); });
        if (status != kVoraStatus_Ok) {
            *object = nullptr;
            return instrument().answer(status);
        }
        return instrument().answer(control_->queryInterface(*interfaceId, object));
    }
    // A reference count has no status to return, so AddRef and Release are only noted by the
    // instrument and always carried out.
    int32_t AddRef() noexcept override {
        instrument().note("instance::AddRef", [] { return std::string(); });
        return control_->addRef();
    }
    int32_t Release() noexcept override {
        instrument().note("instance::Release", [] { return std::string(); });
        return control_->release();
    }

private:
    // The module reads words 3 and 4 through its InstanceHeader view of this object, not here.
    ClassInstance* control_;                        // word 2
    // Plain pointers: the references that keep the callback and the allocator alive are held by
    // the ClassInstance.
    [[maybe_unused]] IVoraHostCallback* callback_;  // word 3
    [[maybe_unused]] IVoraHostAllocator* allocator_;  // word 4
    [[maybe_unused]] void* word5_ = nullptr;        // word 5
    [[maybe_unused]] void* word6_ = nullptr;        // word 6
};

// This checks the size alone. The order of the fields must be kept by hand, since
// ClassInstance::of reads control_ through the header's hostWord2.
static_assert(sizeof(InstanceUnknown) == sizeof(InstanceHeader), "the instance's IVoraUnknown is its header");

ClassInstance* ClassInstance::of(IVoraUnknown* instance) {
    if (instance == nullptr) return nullptr;
    auto* header = reinterpret_cast<InstanceHeader*>(instance);
    // The header view is read only after this cast has shown that the object is an instance made
    // by this host.
    if (dynamic_cast<InstanceUnknown*>(instance) == nullptr) return nullptr;
    return static_cast<ClassInstance*>(header->hostWord2);
}

Status ClassInstance::queryInterface(const Guid& interfaceId, void** object) {
    *object = nullptr;
    if (interfaceId == IVoraUnknown::iid) {
        addRef();
        *object = unknown();
        return kVoraStatus_Ok;
    }
    // One object per interface: a second request for the same id gets the first object with one
    // more reference.
    for (auto& [id, existing] : objects_) {
        if (id == interfaceId) {
            existing->AddRef();
            *object = existing;
            return kVoraStatus_Ok;
        }
    }
    void* made = nullptr;
    Status status = plugin_->exports().getInterface(header_, &classId_, &interfaceId, &made);
    if (status != kVoraStatus_Ok) return status;
    // The list adds no reference of its own; the one from the plug-in goes to the caller. The
    // entry is therefore valid only while the object lives, and forget takes it out.
    objects_.emplace_back(interfaceId, static_cast<IVoraUnknown*>(made));
    *object = made;
    return kVoraStatus_Ok;
}

int32_t ClassInstance::addRef() { return ++refCount_; }

int32_t ClassInstance::release() {
    int32_t count = --refCount_;
    if (count == 0) {
        // The plug-in cleans up first, while the header, allocator and callback still exist;
        // blocks it frees through the instance's allocator still reach forget. The memory goes
        // next and the ClassInstance last, which is why the count returned is a local copy.
        freeInstance_(header_);
        instrument().objectDestroyed(this);
        void* memory = header_;
        header_->~InstanceHeader();
        std::free(memory);
        delete this;  // releases the allocator and the callback
    }
    return count;
}

// An interface object's memory goes back to the instance's allocator when the object is
// destroyed, so that is where the instance learns to forget it.
void ClassInstance::forget(void* block) {
    // The allocator reports other blocks as well, so finding no match is normal. The comparison
    // relies on an interface object's pointer being the start of its block.
    for (auto it = objects_.begin(); it != objects_.end(); ++it) {
        if (static_cast<void*>(it->second) == block) {
            objects_.erase(it);
            return;
        }
    }
}

Status HostCallback::CreateInstance(const Guid* classId, const Guid* interfaceId, void** object) noexcept {
    Status status = instrument().enter("IVoraHostCallback::CreateInstance",
                                       [&] { return classId->toString() + " " + interfaceId->toString(); });
    *object = nullptr;
    if (status != kVoraStatus_Ok) return status;
    // The object is already null at this point, so a call the instrument refuses also leaves the
    // caller with null.
    return instrument().answer(host_.makeObject(*classId, *interfaceId, object));
}

// Both objects are the host's single shared ones, so a reference is added for the caller before
// the pointer is handed out. The locator is offered only while the host says it is available.
bool HostCallback::queryExtra(const Guid& interfaceId, void** object) {
    if (interfaceId == IVoraHandleMemory::iid) {
        host_.handleMemory()->AddRef();
        *object = host_.handleMemory()->as<IVoraHandleMemory>();
        return true;
    }
    if (interfaceId == IVoraClassFileLocator::iid && host_.locatorAvailable()) {
        host_.locator()->AddRef();
        *object = host_.locator()->as<IVoraClassFileLocator>();
        return true;
    }
    return false;
}

namespace {

// The file of the program (or library) that contains this host.
std::string hostProgramFile() {
    Dl_info info{};
    // The address of this very function leads to the file it was loaded from, be it a program or a
    // library. If realpath fails, the name is used as the loader gave it, and freeing null does
    // nothing.
    if (dladdr(reinterpret_cast<void*>(&hostProgramFile), &info) != 0 && info.dli_fname != nullptr) {
        char* absolute = realpath(info.dli_fname, nullptr);
        std::string name = absolute ? absolute : info.dli_fname;
        std::free(absolute);
        return name;
    }
    return "vorahost";
}

}  // namespace

ClassFileLocator::ClassFileLocator() : HostObject("class file locator") {
    setFile(kClassId_AudioDecoder, hostProgramFile());
}

Status ClassFileLocator::LocateClassFile(const Guid* classId, char* fileName) noexcept {
    Status status = instrument().enter("IVoraClassFileLocator::LocateClassFile", [&] { return classId->toString(); });
    if (status != kVoraStatus_Ok) return status;
    auto found = files_.find(classId->toString());
    if (found == files_.end()) return kVoraStatus_NoClass;
    // At most 260 bytes, always terminated: a name that does not fit is refused.
    if (found->second.size() >= kClassFileNameSize) {
        fileName[0] = 0;
        return kHostStatus_BadArgument;
    }
    // The extra byte is the terminator: a name of 259 characters fills the 260 bytes exactly, and
    // one of 260 was refused above.
    std::memcpy(fileName, found->second.c_str(), found->second.size() + 1);
    return instrument().answer(kVoraStatus_Ok);
}

Host::Host()
    : allocator_(makeHostObject<HostAllocator>()),
      registry_(makeHostObject<RegistryCache>()),
      handleMemory_(makeHostObject<HandleMemory>()),
      locator_(makeHostObject<ClassFileLocator>()) {
    // Made in the body, once the other members exist, because it is given this host; the classes
    // are registered last for the same reason.
    callback_ = makeHostObject<HostCallback>(*this);
    registerHostClasses(*this);
}

Host::~Host() = default;

// Returns the new instance with one reference, or null with the reason in status, which may be
// null. The plug-in is kept by address, so it must outlive its instances.
Ref<IVoraUnknown> Host::createInstance(const Plugin& plugin, const Guid& classId, Status* status) {
    Status ignored;
    Status& result = status ? *status : ignored;
    uint32_t size = 0;
    InitInstanceFn init = nullptr;
    FreeInstanceFn free = nullptr;
    result = plugin.exports().getClassForm(&classId, &size, &init, &free);
    if (result != kVoraStatus_Ok) return nullptr;
    // The size comes from the plug-in, and the host's header has to fit at the start of the block.
    if (size < sizeof(InstanceHeader)) {
        result = kHostStatus_BadArgument;
        return nullptr;
    }
    // Zeroed, so the plug-in's own fields behind the header start at zero when init runs.
    void* memory = std::calloc(1, size);
    if (memory == nullptr) {
        result = kVoraStatus_OutOfMemory;
        return nullptr;
    }
    auto* control = new ClassInstance;
    control->plugin_ = &plugin;
    control->classId_ = classId;
    control->instanceSize_ = size;
    control->freeInstance_ = free;
    // Each instance has an allocator of its own, so that a freed block is reported to the one
    // ClassInstance that may list it.
    control->allocator_ = makeHostObject<HostAllocator>();
    control->allocator_->setLabel("instance allocator");
    control->allocator_->setFreeObserver([control](void* block) { control->forget(block); });
    control->callback_ = Ref<IVoraHostCallback>::share(callback_.get());
    auto* unknown = new (memory) InstanceUnknown(control, control->callback_.get(), control->allocator_.get());
    control->header_ = reinterpret_cast<InstanceHeader*>(unknown);
    instrument().objectCreated(control, "class instance");
    result = init(control->header_);
    if (result != kVoraStatus_Ok) {
        // Gives up the creator's reference, so a failed init is cleaned up along the same path as
        // an ordinary last release.
        control->release();
        return nullptr;
    }
    // adopt takes over the reference the instance was made with and adds none.
    return Ref<IVoraUnknown>::adopt(unknown);
}

// Registering a class id again replaces its earlier factory.
void Host::registerClass(const Guid& classId, ClassFactory factory) { classes_[classId.toString()] = std::move(factory); }

void Host::removeClass(const Guid& classId) { classes_.erase(classId.toString()); }

Status Host::makeObject(const Guid& classId, const Guid& interfaceId, void** object) {
    *object = nullptr;
    auto found = classes_.find(classId.toString());
    if (found == classes_.end()) return kVoraStatus_NoClass;
    return found->second(*this, interfaceId, object);
}

void Host::registerPlugin(const Plugin& plugin, Status* status) {
    Status ignored;
    Status& result = status ? *status : ignored;
    // Register every class of the plug-in that offers IVoraRegister, as a host does at start-up.
    ClassInfoRecord* records = nullptr;
    result = plugin.exports().getClassInfo(allocator_.get(), &records);
    if (result != kVoraStatus_Ok) return;
    // The list ends at a record with a null class id. The first failure leaves the loop with its
    // status in result, and the records are still freed below.
    for (ClassInfoRecord* record = records; !record->classId.isNull(); ++record) {
        if (record->entryKind != kEntryKind_Interface || record->interfaceId != IVoraRegister::iid) continue;
        Ref<IVoraUnknown> instance = createInstance(plugin, record->classId, &result);
        if (!instance) break;
        Ref<IVoraRegister> registrar = queryInstance<IVoraRegister>(instance.get(), &result);
        if (!registrar) break;
        result = registrar->Register(registry_.get(), this);
        if (result != kVoraStatus_Ok) break;
    }
    // Freed through the same allocator that getClassInfo was given for them.
    allocator_->Free(records);
    // Set only when no step failed. The address is kept, not a copy, so the plug-in must stay
    // alive while the host uses it.
    if (result == kVoraStatus_Ok) registeredPlugin_ = &plugin;
}

}  // namespace vorahost
