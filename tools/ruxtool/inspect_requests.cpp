#include "tools/ruxtool/inspect_requests.h"

#include "tools/ruxtool/shared_options.h"

namespace ruxtool {

namespace {

constexpr char kJsonPerFile[] = "a stable machine-readable form (one JSON object per file)";

}  // namespace

const CommandOptions<InfoRequest>& infoOptions() {
    static const CommandOptions<InfoRequest> options{
        "Usage: ruxtool info [--json] IN.rux...\n",
        "Prints the header of IN.rux as the file holds it, the sound format that the plug-in's\n"
        "reader fills from it, the anchors, and for compressed data a summary of the MPEG audio\n"
        "frames. IN.rux may be '-' for standard input. Several files are shown one after another\n"
        "(with --json, as one array of objects); a file that cannot be read is named on standard\n"
        "error, and the others are shown.\n",
        {jsonOption(&InfoRequest::json, kJsonPerFile)}};
    return options;
}

ExitStatus checkInfoFiles(const InfoRequest& request) {
    if (!request.files.empty()) return kExitOk;
    error("info: needs IN.rux (see ruxtool info --help)");
    return kExitUsage;
}

const CommandOptions<SeekRequest>& seekOptions() {
    static const CommandOptions<SeekRequest> options{
        "Usage: ruxtool seek [--json] IN.rux... OFFSET\n",
        "Runs the plug-in decompressor's Seek on the MPEG audio frames of IN.rux for OFFSET and\n"
        "prints where it lands: the frame's byte position and index and the remainder, the bytes of\n"
        "that frame's decoded output that lie before OFFSET.\n"
        "\n"
        "OFFSET counts the decompressor's output from its first frame, 2 bytes per sample and channel:\n"
        "  NNNb                   a byte offset\n"
        "  NNNs                   sample frames\n"
        "  [[hh:]mm:]ss[.frac]    a time\n"
        "The exported sound begins after the codec delay (1105 samples) of that output.\n"
        "IN.rux may be '-' for standard input. Several files are sought one after another, each\n"
        "shown under its name (with --json, as one array of objects); a file that fails is named\n"
        "on standard error, and the others are shown.\n",
        {jsonOption(&SeekRequest::json, kJsonPerFile)}};
    return options;
}

ExitStatus takeSeekOperands(const std::vector<std::string>& operands, SeekRequest* request) {
    if (operands.size() < 2) {
        error("seek: needs IN.rux and OFFSET (see ruxtool seek --help)");
        return kExitUsage;
    }
    request->files.assign(operands.begin(), operands.end() - 1);
    std::string why;
    request->offset = parsePosition(operands.back(), PositionForms::Offset, &why);
    if (!request->offset) {
        error("seek: " + why);
        return kExitUsage;
    }
    return kExitOk;
}

const CommandOptions<PluginRequest>& pluginOptions() {
    static const CommandOptions<PluginRequest> options{
        "Usage: ruxtool plugin [--json]\n",
        "Loads the plug-in and prints its classes with their interfaces and class forms, the\n"
        "registry entries that its classes write, its support files, and whether the host may\n"
        "unload it.\n",
        {jsonOption(&PluginRequest::json, "a stable machine-readable form (one JSON object)")}};
    return options;
}

ExitStatus checkPluginOperands(const std::vector<std::string>& operands) {
    if (operands.empty()) return kExitOk;
    error("plugin: unexpected argument " + operands[0]);
    return kExitUsage;
}

}  // namespace ruxtool
