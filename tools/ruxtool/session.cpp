#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "host/host_status.h"
#include "tools/ruxtool/tool.h"

namespace ruxtool {

void error(const std::string& message) { std::fprintf(stderr, "ruxtool: %s\n", message.c_str()); }

void notice(const GlobalOptions& options, const std::string& message) {
    if (options.verbosity >= 1) error(message);
}

void verbose(const GlobalOptions& options, const std::string& message) {
    if (options.verbosity >= 2) error(message);
}

void error(const std::string& what, Status status) { error(what + ": " + vorahost::describeStatus(status)); }

std::string defaultPluginPath() {
    if (const char* fromEnvironment = std::getenv("RUX_PLUGIN"); fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    // Where this ruxtool lies decides, not where it was built: an installed one takes the
    // plug-in under its own prefix (wherever the prefix was moved), a built one the plug-in built
    // beside it in the same folder.
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        const std::string exe(self, static_cast<size_t>(n));
        const std::string folder = exe.substr(0, exe.rfind('/'));
        for (const std::string& candidate : {folder + "/" RUXTOOL_PLUGIN_FROM_BINDIR, folder + "/ruxplugin.so"}) {
            char resolved[PATH_MAX];
            if (access(candidate.c_str(), R_OK) == 0 && realpath(candidate.c_str(), resolved) != nullptr)
                return resolved;
        }
    }
    return RUXTOOL_INSTALLED_PLUGIN;
}

std::unique_ptr<Session> Session::open(const GlobalOptions& options) {
    std::unique_ptr<Session> session(new Session);
    session->options_ = options;
    if (options.linkedPlugin.getClassInfo != nullptr) {
        session->plugin_ = vorahost::Plugin::linked(options.linkedPlugin);
        session->options_.pluginPath = "(linked into the program)";
    } else {
        if (session->options_.pluginPath.empty()) session->options_.pluginPath = defaultPluginPath();
        // dlopen searches the library path for a name without a slash; a plug-in the user names
        // is a file, found from the current folder.
        if (session->options_.pluginPath.find('/') == std::string::npos)
            session->options_.pluginPath = "./" + session->options_.pluginPath;
        std::string why;
        session->plugin_ = vorahost::Plugin::load(session->options_.pluginPath, &why);
        if (!session->plugin_) {
            error(why);
            return nullptr;
        }
    }
    verbose(session->options_, "plug-in " + session->options_.pluginPath);
    session->host_ = std::make_unique<vorahost::Host>();
    Status status = 0;
    session->host_->registerPlugin(*session->plugin_, &status);
    if (status != kVoraStatus_Ok) {
        error("registering the classes of " + session->options_.pluginPath, status);
        return nullptr;
    }
    return session;
}

}  // namespace ruxtool

namespace ruxtool {

namespace {

enum GlobalLongOnly { kOptGlobalPlugin = 900 };
const option kGlobalOptions[] = {{"plugin", required_argument, nullptr, kOptGlobalPlugin},
                                 {"quiet", no_argument, nullptr, 'q'},
                                 {"verbose", no_argument, nullptr, 'v'}};

}  // namespace

bool parseOptions(const char* command, const std::vector<std::string>& args, const char* shortOptions,
                  const option* longOptions, const std::function<bool(int, const char*)>& onOption,
                  std::vector<std::string>* positional, GlobalOptions* global) {
    std::vector<std::string> storage;
    storage.push_back(std::string("ruxtool ") + command);
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<option> options;
    for (const option* o = longOptions; o->name != nullptr; ++o) options.push_back(*o);
    if (global != nullptr) options.insert(options.end(), std::begin(kGlobalOptions), std::end(kGlobalOptions));
    options.push_back({nullptr, 0, nullptr, 0});
    // A leading ':' makes getopt_long report a missing argument as ':'; its own messages are off.
    std::string optionString = std::string(":") + shortOptions + (global != nullptr ? "qv" : "");
    opterr = 0;
    optind = 0;  // 0: a full reinitialisation of getopt's state (a GNU extension)
    for (;;) {
        int index = -1;
        int code = getopt_long(static_cast<int>(argv.size() - 1), argv.data(), optionString.c_str(), options.data(), &index);
        if (code == -1) break;
        if (code == '?') {
            std::string which = optopt != 0 ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1];
            error(std::string(command) + ": unknown option " + which + " (see ruxtool " + command + " --help)");
            return false;
        }
        if (code == ':') {
            std::string which = optopt != 0 ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1];
            error(std::string(command) + ": option " + which + " needs an argument");
            return false;
        }
        if (global != nullptr && code == 'q') global->verbosity = 0;
        else if (global != nullptr && code == 'v') ++global->verbosity;
        else if (global != nullptr && code == kOptGlobalPlugin) global->pluginPath = optarg;
        else if (!onOption(code, optarg)) return false;
    }
    for (int i = optind; i < static_cast<int>(argv.size() - 1); ++i) positional->push_back(argv[i]);
    return true;
}

bool parseInspectOptions(const char* command, const std::vector<std::string>& args, GlobalOptions* global, bool* json,
                         bool* help, std::vector<std::string>* positional) {
    static const option kInspectOptions[] = {
        {"json", no_argument, nullptr, 'j'}, {"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    return parseOptions(command, args, "h", kInspectOptions, [&](int code, const char*) {
        if (code == 'h') *help = true;
        if (code == 'j') *json = true;
        return true;
    }, positional, global);
}

std::optional<long> parseNumber(const char* option, const char* text, long low, long high) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || value < low || value > high) {
        error(std::string(option) + ": '" + text + "' is not a whole number from " + std::to_string(low) + " to " +
              std::to_string(high));
        return std::nullopt;
    }
    return value;
}

std::optional<long> parseFrameRate(const char* option, const char* text) {
    const size_t length = std::strlen(text);
    if (length < 2 || (text[length - 1] != 'k' && text[length - 1] != 'K')) return parseNumber(option, text, 1, 768000);
    const std::string number(text, length - 1);
    char* end = nullptr;
    errno = 0;
    const double kilohertz = std::strtod(number.c_str(), &end);
    const double hertz = kilohertz * 1000.0;
    if (errno != 0 || end == number.c_str() || *end != 0 || !(hertz >= 1 && hertz <= 768000) ||
        std::fabs(hertz - std::round(hertz)) > 1e-6) {
        error(std::string(option) + ": '" + text + "' is not a frame rate from 1 to 768000 Hz (e.g. 22050 or 22.05k)");
        return std::nullopt;
    }
    return std::lround(hertz);
}

std::optional<int> parseDescriptor(const char* text) {
    std::optional<long> fd = parseNumber("--progress", text, 0, 1 << 20);
    if (!fd) return std::nullopt;
    int flags = fcntl(static_cast<int>(*fd), F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
        error("--progress: file descriptor " + std::string(text) + " is not open for writing");
        return std::nullopt;
    }
    return static_cast<int>(*fd);
}

bool InputFile::prepare(std::string* why) {
    int source = STDIN_FILENO;
    std::string what = "standard input";
    if (name_ != "-") {
        path_ = name_;
        if (access(path_.c_str(), R_OK) != 0) {
            *why = "cannot read " + name_ + ": " + std::strerror(errno);
            return false;
        }
        struct stat status;
        if (stat(path_.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode)) return true;
        // A pipe given by name (a shell's <(...), a FIFO) cannot seek either.
        source = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (source < 0) {
            *why = "cannot read " + name_ + ": " + std::strerror(errno);
            return false;
        }
        what = name_;
    }
    bool staged = stage(source, what, why);
    if (source != STDIN_FILENO) close(source);
    return staged;
}

bool InputFile::stage(int source, const std::string& what, std::string* why) {
    std::string pattern = temporaryFolder() + "/ruxtool-input-XXXXXX";
    int fd = staged_.create(pattern);
    if (fd < 0) {
        *why = "cannot create a temporary file for " + what + ": " + std::strerror(errno);
        return false;
    }
    path_ = staged_.path();
    char chunk[65536];
    for (;;) {
        ssize_t n = read(source, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *why = "cannot read " + what + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(fd, chunk + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                *why = "cannot copy " + what + " to " + path_ + ": " + std::strerror(errno);
                close(fd);
                return false;
            }
            done += w;
        }
    }
    if (close(fd) != 0) {
        *why = "cannot copy " + what + " to " + path_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace ruxtool
