/*
 * Turns the command line of an export into an ExportRequest and refuses options that do not fit
 * together. Each option's action writes its field and returns whether the argument was accepted.
 * Conflicts are settled in two places: pairs that clash merely by both being given stand in the
 * option table, while checkOptionsTogether judges those that depend on the values, so it needs a
 * request already filled.
 */
#include "tools/ruxtool/export_request.h"

#include <strings.h>

#include "tools/ruxtool/messages.h"
#include "tools/ruxtool/shared_options.h"

namespace ruxtool {

namespace {

// A number into a field of the request; `refused` is what the field keeps when it is refused.
OptionRow<ExportRequest>::Action number(long ExportRequest::*field, const char* option, long low, long high,
                                        long refused) {
    // Captures by value because the action lives on in the static table after this call returns;
    // the option name is kept as a pointer, so it must be a string that lasts, as a literal does.
    // A refused argument also overwrites an earlier good one: after -b 128, a refused -b leaves 0.
    return [=](ExportRequest& request, const char* argument) {
        std::optional<long> value = parseNumber(option, argument, low, high);
        request.*field = value.value_or(refused);
        return value.has_value();
    };
}

bool setBits(ExportRequest& request, const char* argument) {
    const std::string bits = argument;
    // The exact text is compared, so "08" is refused and std::stol below only sees digits it can
    // convert.
    if (bits != "8" && bits != "16") {
        error("--bits: 8 or 16, not '" + bits + "'");
        return false;
    }
    request.bits = std::stol(bits);
    // Kept apart from the value because 16 is also the default: without it, checkOptionsTogether
    // could not tell --bits 16 from no --bits.
    request.bitsGiven = true;
    return true;
}

// Names must match in case, so "MPEG" is refused, and a refusal leaves the earlier choice as it
// was.
bool setCompressor(ExportRequest& request, const char* argument) {
    if (std::string(argument) == "mpeg") request.compressed = true;
    else if (std::string(argument) == "none") request.compressed = false;
    else {
        error("--compressor: 'mpeg' or 'none', not '" + std::string(argument) + "'");
        return false;
    }
    return true;
}

bool setType(ExportRequest& request, const char* argument) {
    // Case does not matter here, so "RUX" is accepted too. The flag doubles as the result, so a
    // refused name also clears one set earlier.
    request.typeNamed = strcasecmp(argument, "rux") == 0;
    if (!request.typeNamed) error(std::string("export: --type: export writes RUX files: 'rux', not '") + argument + "'");
    return request.typeNamed;
}

// Shared by the six pairs that set --copy against an option asking for a new encoding.
constexpr char kCopyRefuses[] =
    "cannot go together: --copy keeps the input's MPEG audio frames as they are, and the other asks for them to "
    "be encoded anew";

}  // namespace

const CommandOptions<ExportRequest>& exportOptions() {
    // Built once, on the first call, so the returned reference stays good for later callers. The
    // refused values equal the fields' defaults: 0 for channels and bit rate, but -1 for --vbr,
    // where 0 is the best quality. Up to 64 channels pass here because samples can carry them; the
    // limit of 2 for MPEG audio waits for checkOptionsTogether, when the compressor is known.
    static const CommandOptions<ExportRequest> options{
        "Usage: ruxtool export [OPTIONS] IN OUT.rux\n"
        "       ruxtool export [OPTIONS] -o DIR IN...\n",
        "Converts IN (WAV, AIFF, FLAC or anything else libsndfile reads) into the RUX file OUT.rux\n"
        "through the plug-in's writer. Cue points of IN (an MP3's chapters too) become anchors.\n"
        "IN or OUT may be '-' for standard input or output. With -o, every IN is converted into\n"
        "DIR, named after it (.rux), several at once. An OUT named as another type of sound file\n"
        "(out.wav) is refused as a likely mistake unless -t rux says that a RUX file is meant.\n"
        "With --copy, IN is MPEG audio (Layer III or II) whose frames go into OUT.rux as they are,\n"
        "without decoding or encoding; its ID3v2 chapters become anchors.\n",
        {
            rateOption(&ExportRequest::rate,
                       "frame rate of the RUX sound, e.g. 22050 or 22.05k (default: the input's; for MPEG audio a rate "
                       "it lacks becomes the nearest MPEG rate)"),
            {"channels", 'c', "N", "mix the sound down (or up) to N channels, as sox does; MPEG audio carries 1 or 2",
             number(&ExportRequest::channels, "--channels", 1, 64, 0)},
            {"compressor", 'C', "NAME", "mpeg (MPEG audio Layer III, the default) or none (16-bit samples)",
             setCompressor},
            {"bitrate", 'b', "KBPS",
             "constant bit rate of the MPEG audio (default: 128 at 32 to 48 kHz, 64 at 16 to 24 kHz, 32 below); one "
             "the rate lacks becomes the nearest allowed one",
             number(&ExportRequest::bitRate, "--bitrate", 8, 320, 0)},
            {"vbr", 0, "QUALITY", "variable bit rate instead, 0 (best) to 9",
             number(&ExportRequest::vbrQuality, "--vbr", 0, 9, -1)},
            {"bits", 0, "N", "bits per sample of uncompressed output, 8 or 16 (default 16)", setBits},
            {"copy", 0, nullptr, "copy the MPEG audio frames of IN as they are, lossless (no -r, -c, -C, -b, --vbr, --bits)",
             setFlag(&ExportRequest::copy)},
            {"type", 't', "rux", "write a RUX file whatever OUT's extension says", setType},
            outputDirOption(&ExportRequest::outputDir),
            jobsOption(&ExportRequest::jobs, "convert N files at once (default: the number of processors)"),
            progressOption(&ExportRequest::progressFd),
            jsonOption(&ExportRequest::json, "the summary as JSON on standard output (in a batch, one array)"),
            noClobberOption(&ExportRequest::noClobber),
            forceOption(&ExportRequest::force),
        },
        {{"force", "no-clobber", "contradict each other"},
         // --copy keeps the frames as they are; these ask for them to be encoded anew.
         {"copy", "rate", kCopyRefuses}, {"copy", "channels", kCopyRefuses}, {"copy", "compressor", kCopyRefuses},
         {"copy", "bitrate", kCopyRefuses}, {"copy", "vbr", kCopyRefuses}, {"copy", "bits", kCopyRefuses},
         {"bitrate", "vbr", "both set the bit rate: -b a constant one, --vbr a variable one; give one of them"}}};
    return options;
}

// Tells a given option from an absent one by the defaults in ExportRequest, 0 for the bit rate and
// -1 for the quality, so changing those defaults means changing these tests.
bool checkOptionsTogether(const ExportRequest& request) {
    // An option that changes nothing is a mistake about what the output will be, and costs
    // nothing to refuse before any work: each is refused, none silently ignored.
    struct Combination {
        // True when the whole clashing combination is present, not just one option.
        bool given;
        std::string why;
    } const combinations[] = {
        {!request.compressed && request.bitRate != 0,
         "-b/--bitrate sets the bit rate of MPEG audio, and -C none writes samples: give one of them"},
        {!request.compressed && request.vbrQuality >= 0,
         "--vbr sets the bit rate of MPEG audio, and -C none writes samples: give one of them"},
        {request.compressed && request.bitsGiven,
         "--bits " + std::to_string(request.bits) + " sets the size of uncompressed samples, which MPEG audio has none of "
                                                   "(say -C none for samples)"},
        {request.compressed && request.channels > 2,
         "-c " + std::to_string(request.channels) + ": MPEG audio carries 1 or 2 channels (-C none keeps " +
             std::to_string(request.channels) + " as samples)"},
    };
    // The first match ends the check, so the order of the rows picks the message: --bits 16 with
    // -c 6 and the default compressor reports --bits, and -c 6 comes up only once --bits is gone.
    for (const Combination& combination : combinations) {
        if (!combination.given) continue;
        error("export: " + combination.why);
        return false;
    }
    return true;
}

}  // namespace ruxtool
