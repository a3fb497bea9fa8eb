// A library that the command-line tests preload into ruxtool (LD_PRELOAD) to make one kind of
// call fail as a failing disk would make it fail, with EIO, where nothing else can make it fail
// on demand: RUX_FAIL_CALL names it.
//
//   fsync-file    fsync of a regular file
//   fsync-folder  fsync of a folder
//   rename        rename, renameat and renameat2
//   linkat        linkat, as where /proc cannot name an unnamed file (no /proc mounted)
//
// Every other call, and every call when RUX_FAIL_CALL is unset, goes to the C library.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool failing(const char* call) {
    const char* named = std::getenv("RUX_FAIL_CALL");
    return named != nullptr && std::strcmp(named, call) == 0;
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int failWithIoError() {
    errno = EIO;
    return -1;
}

}  // namespace

extern "C" {

int fsync(int fd) {
    struct stat status;
    if (fstat(fd, &status) == 0 && ((failing("fsync-file") && S_ISREG(status.st_mode)) ||
                                    (failing("fsync-folder") && S_ISDIR(status.st_mode))))
        return failWithIoError();
    static const auto real = next<int (*)(int)>("fsync");
    return real(fd);
}

int rename(const char* from, const char* to) {
    if (failing("rename")) return failWithIoError();
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    if (failing("rename")) return failWithIoError();
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    return real(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
    if (failing("rename")) return failWithIoError();
    static const auto real = next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return real(fromFolder, from, toFolder, to, flags);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    if (failing("linkat")) return failWithIoError();
    static const auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    return real(fromFolder, from, toFolder, to, flags);
}

}  // extern "C"
