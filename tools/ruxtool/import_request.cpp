/*
 * Builds the option table of the import command: its usage and help texts, one row for each
 * option, and the combinations that contradict each other. Each row is bound to a member of
 * ImportRequest, through a pointer to that member or, for the type, through a setter function, so
 * the table itself holds no parsed values. The three span rows share one SpanBounds member. No row
 * fills the request's list of files.
 */
#include "tools/ruxtool/import_request.h"

#include "tools/ruxtool/messages.h"
#include "tools/ruxtool/shared_options.h"

namespace ruxtool {

namespace {

// Looks the name up in the writer's list and keeps the resulting pointer, which is null for an
// unknown name. The result is stored before it is checked, so a refused name leaves the request's
// type null, the same value as when the option is not given.
bool setType(ImportRequest& request, const char* argument) {
    request.type = vorahost::soundFileTypeNamed(argument);
    // The names come from the same call that fills the option's help row, so the message and the
    // help list the same types.
    if (request.type == nullptr)
        error(std::string("import: --type: unknown type '") + argument + "' (use " + vorahost::soundFileTypeNames() + ")");
    // False means that the message has already been given.
    return request.type != nullptr;
}

}  // namespace

// The table is a function-local static: it is built on the first call, when the list of type names
// is also put into the help, and later calls reuse it. A row with 0 and a null value name, such as
// salvage, has no short letter and takes no argument. The pairs at the end name options by their
// long names, so renaming a row means changing its pairs too. Force and no-clobber set separate
// flags, and only their pair here rules out both being set.
const CommandOptions<ImportRequest>& importOptions() {
    static const CommandOptions<ImportRequest> options{
        "Usage: ruxtool import [OPTIONS] IN.rux OUT\n"
        "       ruxtool import [OPTIONS] -o DIR IN.rux...\n",
        "Converts the RUX file IN.rux into OUT through the plug-in's reader. The type of OUT is\n"
        "-t TYPE, else that of its extension (.wav, .rf64, .w64, .aif/.aiff, .caf, .au, .flac, .ogg,\n"
        ".opus, .mp3); '-' writes to standard output (WAV unless -t says otherwise), and IN.rux may\n"
        "be '-' for standard input. Compressed data is decoded sample-exact: OUT holds exactly the\n"
        "header's frame count (or the span asked for), aligned with the sound that was exported.\n"
        "Anchors become cue points with their labels in WAV, RF64 and AIFF files, and chapters in\n"
        "MP3 files; other types keep none, and the summary says so. A WAV file that would pass\n"
        "4 GiB is written as RF64.\n"
        "With -o, every IN.rux is converted into DIR, named after it (.wav, or the extension of\n"
        "-t's type), several at once.\n"
        "MPEG data that is damaged (bytes between frames that are no frames), cut inside a frame,\n"
        "or ending a frame or more before the header's frame count is refused, saying what and\n"
        "where, before anything is written; with --salvage it is decoded with silence in place of\n"
        "what is damaged or missing, and each filled place is listed (time and length) on standard\n"
        "error.\n"
        "OUT has the sound's rate unless -r says another; a rate that OUT's type lacks (Opus has\n"
        "five, MP3 nine) becomes the nearest it has, and a line says so. More than two channels get\n"
        "the usual layout (5.1 for six) in the types that state one.\n"
        "With --copy, OUT (.mp3 or .mp2, or -t mp3) holds the MPEG audio frames of IN.rux as they\n"
        "are, after an Info frame that tells gapless decoders the exact length; with --from and\n"
        "--to, a lossless cut that decodes to exactly that span. Anchors become ID3v2 chapters.\n"
        "A batch names each copy .mp2 where its data begins with Layer II frames, else .mp3.\n",
        {
            // The types are the writer's own list, so that the help names every one it takes.
            {"type", 't', "TYPE", "the output's type: " + vorahost::soundFileTypeNames(), setType},
            fromOption(&ImportRequest::span),
            toOption(&ImportRequest::span),
            lengthOption(&ImportRequest::span),
            rateOption(&ImportRequest::rate,
                       "resample to HZ with libsoxr, as sox -r (default: the sound's rate; a rate the output's type "
                       "lacks becomes the nearest it has)"),
            {"salvage", 0, nullptr, "decode damaged or short MPEG data, with silence where it fails",
             setFlag(&ImportRequest::salvage)},
            {"copy", 0, nullptr, "copy the MPEG audio frames into OUT, lossless, instead of decoding them",
             setFlag(&ImportRequest::copy)},
            outputDirOption(&ImportRequest::outputDir),
            jobsOption(&ImportRequest::jobs,
                       "convert N files at once (default: the number of processors); with one MPEG input, decode "
                       "it in up to N segments of 30 s or more at once (default: one; --salvage decodes in one)"),
            progressOption(&ImportRequest::progressFd),
            jsonOption(&ImportRequest::json, "the summary as JSON on standard output (in a batch, one array)"),
            noClobberOption(&ImportRequest::noClobber),
            forceOption(&ImportRequest::force),
        },
        {{"force", "no-clobber", "contradict each other"}, kToOrLength,
         {"copy", "rate", "cannot go together: --copy keeps the frames as they are, and -r resamples them"},
         {"copy", "salvage", "cannot go together: --copy keeps the frames as they are, and --salvage decodes them"}}};
    // The reference stays valid after the return because the table has static storage duration.
    return options;
}

}  // namespace ruxtool
