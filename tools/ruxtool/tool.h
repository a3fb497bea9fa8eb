// Shared ground of ruxtool's subcommands: the loaded plug-in, the host, messages and exit
// statuses (those of sox: 0 success, 1 a command-line problem, 2 a processing failure).
#pragma once

#include <getopt.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/plugin.h"
#include "platform/status.h"
#include "tools/ruxtool/temporary_path.h"

namespace ruxtool {

enum ExitStatus { kExitOk = 0, kExitUsage = 1, kExitFailure = 2 };

struct GlobalOptions {
    std::string pluginPath;  // --plugin, else RUX_PLUGIN, else the built or installed one
    int verbosity = 1;       // 0 with -q, 2 and more with -v
    // A plug-in linked into the program, used instead of loading one when its exports are set
    // (the fuzz targets link the module).
    vorahost::PluginExports linkedPlugin{};
};

// The plug-in and the host that every subcommand drives it with.
class Session {
public:
    // Loads the plug-in and registers it with the host; on failure says why on stderr.
    static std::unique_ptr<Session> open(const GlobalOptions& options);

    vorahost::Host& host() { return *host_; }
    const vorahost::Plugin& plugin() const { return *plugin_; }
    const GlobalOptions& options() const { return options_; }

private:
    GlobalOptions options_;
    std::unique_ptr<vorahost::Plugin> plugin_;
    std::unique_ptr<vorahost::Host> host_;
};

// "ruxtool: <message>" on standard error.
void error(const std::string& message);
// The same, unless -q: what the tool did differently from what was asked, and why.
void notice(const GlobalOptions& options, const std::string& message);
// The same, only with -v.
void verbose(const GlobalOptions& options, const std::string& message);
// A failing status of the module or host, named: "<what>: kVoraStatus_BadHeader (RUX header rejected)".
void error(const std::string& what, Status status);

// The plug-in file to load when none is named: RUX_PLUGIN; else the one installed under the prefix
// of the running ruxtool (<prefix>/bin/ruxtool, <prefix>/<libdir>/rux/ruxplugin.so); else the one
// beside it (the build tree puts both in one folder); else the configured install path.
std::string defaultPluginPath();

// Parses a command's options with getopt_long (GNU long options, short forms), calling
// onOption(code, argument) for each; the rest lands in *positional. The global options (-q, -v,
// --plugin) are taken after the command name too, into *global, when it is given; commands
// leave the short options q and v to them. False, after a message on standard error, for an
// unknown option, a missing argument or an onOption that refuses.
bool parseOptions(const char* command, const std::vector<std::string>& args, const char* shortOptions,
                  const option* longOptions, const std::function<bool(int code, const char* argument)>& onOption,
                  std::vector<std::string>* positional, GlobalOptions* global = nullptr);

// The options of the commands that only inspect: --json, -h/--help and the global ones.
bool parseInspectOptions(const char* command, const std::vector<std::string>& args, GlobalOptions* global, bool* json,
                         bool* help, std::vector<std::string>* positional);

// A whole decimal number in [low, high], or nullopt after a message naming the option.
std::optional<long> parseNumber(const char* option, const char* text, long low, long high);
// A frame rate as sox users write it: 22050, or with a k for thousands (22k, 44.1k); a whole
// number of hertz in [1, 768000], or nullopt after a message naming the option.
std::optional<long> parseFrameRate(const char* option, const char* text);
// A file descriptor given to --progress, checked to be open for writing.
std::optional<int> parseDescriptor(const char* text);

// An input named "-" is standard input, and one that names a pipe (a FIFO, a shell's <(...)) is
// that pipe: either is copied to a temporary file first (the codecs need to seek). Any other
// name is used as it is.
class InputFile {
public:
    explicit InputFile(std::string name) : name_(std::move(name)) {}
    bool prepare(std::string* why);
    const std::string& path() const { return path_; }
    const std::string& name() const { return name_; }

private:
    // Copies `source` (named `what` in messages) into staged_, which path_ then names.
    bool stage(int source, const std::string& what, std::string* why);

    std::string name_;
    std::string path_;
    TemporaryPath staged_;  // the copy of standard input or of the pipe
};

int runPluginCommand(GlobalOptions global, const std::vector<std::string>& args);
int runExportCommand(GlobalOptions global, const std::vector<std::string>& args);
int runImportCommand(GlobalOptions global, const std::vector<std::string>& args);
int runInfoCommand(GlobalOptions global, const std::vector<std::string>& args);
int runSeekCommand(GlobalOptions global, const std::vector<std::string>& args);
int runWaveformCommand(GlobalOptions global, const std::vector<std::string>& args);

}  // namespace ruxtool
