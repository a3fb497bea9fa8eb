/*
 * Supplies each inspecting command with its option table and the check of its operands. A table
 * ties option names to members of the command's request struct, so parsed options land there
 * directly; the operand functions then accept what is left or print a message through error() and
 * return kExitUsage. The tables are function-local statics, built at the first call and shared by
 * reference afterwards.
 */
#include "tools/ruxtool/inspect_requests.h"

#include "tools/ruxtool/shared_options.h"

namespace ruxtool {

namespace {

// For seek's --json row; info and plugin pass wording of their own.
constexpr char kJsonPerFile[] = "a stable machine-readable form (one JSON object per file)";

}  // namespace

// The last group of the table names json and duration as options that exclude each other; all is
// in no such pair, so it can accompany either. The -v that the help text mentions has no row here.
const CommandOptions<InfoRequest>& infoOptions() {
    static const CommandOptions<InfoRequest> options{
        "Usage: ruxtool info [--all] [--json | -D] IN.rux...\n",
        "Prints what IN.rux holds: its duration (as a time and in sample frames), frame rate,\n"
        "channels, what the data is (MPEG audio of which layer and bit rate, or samples of how many\n"
        "bits), its size, the anchors with their times and labels, and what the data and the header\n"
        "disagree on. With --all (or -v), the whole record: the header as the file holds it, the\n"
        "sound format that the plug-in's reader fills from it, the anchors, and for compressed data\n"
        "a summary of the MPEG audio frames. IN.rux may be '-' for standard input. Several files are\n"
        "shown one after another (with --json, as one array of objects, a file that cannot be read\n"
        "as {\"file\": IN, \"error\": WHY}); a file that cannot be read is named on standard error, and\n"
        "the others are shown.\n",
        {{"all", 'a', nullptr, "the whole record: header, format, anchors, MPEG frames", setFlag(&InfoRequest::all)},
         jsonOption(&InfoRequest::json, "the whole record in a stable machine-readable form (one JSON object per file)"),
         {"duration", 'D', nullptr, "the duration in seconds alone, one line per file (as soxi -D)",
          setFlag(&InfoRequest::duration)}},
        {{"json", "duration", "are two answers: give one of them"}}};
    return options;
}

// Looks only at whether the list is empty and opens nothing, so a name that cannot be read passes
// this check.
ExitStatus checkInfoFiles(const InfoRequest& request) {
    if (!request.files.empty()) return kExitOk;
    error("info: needs IN.rux (see ruxtool info --help)");
    return kExitUsage;
}

// The units in the help text relate through the channel count: a stereo sample frame takes 4
// bytes, so the 1105-sample codec delay ends at 4420b or 1105s, and in mono at 2210b. The text
// describes the forms that takeSeekOperands() has parsePosition() read, so the two need to change
// together.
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

// The last operand is taken as OFFSET and those before it as files: a.rux b.rux 44100s gives two
// files and the offset 44100s. If OFFSET is left out after several files, the last file name is
// parsed as the position.
ExitStatus takeSeekOperands(const std::vector<std::string>& operands, SeekRequest* request) {
    // One file and OFFSET are the least that makes sense; the check also keeps end() - 1 and
    // back() below valid.
    if (operands.size() < 2) {
        error("seek: needs IN.rux and OFFSET (see ruxtool seek --help)");
        return kExitUsage;
    }
    // Replaces the list before OFFSET is parsed, so a request can hold files even when this
    // function fails.
    request->files.assign(operands.begin(), operands.end() - 1);
    std::string why;
    request->offset = parsePosition(operands.back(), PositionForms::Offset, &why);
    // An empty optional means the text was not a position, and why then holds the reason.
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

// Names the first stray operand only: with a b, the message mentions a.
ExitStatus checkPluginOperands(const std::vector<std::string>& operands) {
    if (operands.empty()) return kExitOk;
    error("plugin: unexpected argument " + operands[0]);
    return kExitUsage;
}

}  // namespace ruxtool
