// Many files through one command. `export` and `import` with several inputs and an output folder
// (-o DIR) convert each file by the command's own single-file path, up to N files at once
// (-j N), each in a process of its own (the process pool, process_pool.h): a file that fails, or
// even crashes, costs only itself, and the plug-in and its host serve one conversion per process,
// as they do for a single file (the plug-in loaded once, before the processes start).
//
// The parent process draws one progress line for the batch on a terminal, and passes on the
// conversions' machine-readable progress blocks (--progress FD) with a first line naming the file:
//
//   file=song.wav
//   frames_done=220500
//   ...
//   progress=end
//
// Each output is on the disk before it takes its name, as a single conversion's is; the folder of
// the outputs that took new names is synced once, after the batch's files (also when a signal
// stops the batch), instead of by each conversion.
//
// With --json, the conversions' summaries are gathered into one array, in the order of the files.
// The exit status is the worst of the files'; each failure is named. On SIGINT, SIGTERM or
// SIGHUP (or SIGPIPE, when the reader of ruxtool's messages goes away), the conversions running
// are given the same signal (they remove their temporary files), no other one starts, and
// ruxtool ends by that signal.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/ruxtool/messages.h"

namespace ruxtool {

struct BatchJob {
    std::string input;
    std::string output;
};

// The jobs for a command's files. Without an output folder: exactly IN OUT, one job (else a
// usage error that says `pairUsage`, e.g. "IN and OUT.rux"). With one: every file is an input,
// its output named in `outputDir` after it with `outputExtension` (".rux"); standard input,
// two inputs with one output name, and a folder that is not one are refused; a folder that does
// not exist is made when its parent does, and said so. False after a message on standard error,
// with *status the exit status.
bool pairInputsWithOutputs(const GlobalOptions& global, const char* command, const char* pairUsage,
                           const std::vector<std::string>& files, const std::string& outputDir,
                           const std::string& outputExtension, std::vector<BatchJob>* jobs, ExitStatus* status);

// What the command line says of outputs that exist already.
struct ExistingOutputs {
    bool force = false;      // -f, --force: a batch replaces them
    bool noClobber = false;  // -n, --no-clobber: each one fails alone, the others are converted
};

// Checked before any work, for every output of a batch (`batch`: the outputs are named after
// the inputs, -o DIR): none may reach one of the batch's inputs, or the file another output
// reaches, through symbolic links; and none may exist already unless `existing` says -f or -n
// (one input with one output name replaces an existing output, as a single conversion does).
// (-f with -n is refused as the command line is parsed.) False after a usage message naming each
// output.
bool checkOutputsBeforeWork(const char* command, const std::vector<BatchJob>& jobs, bool batch,
                            const ExistingOutputs& existing);

// The output name in `dir` for `input`: its base name, its extension replaced by `extension`.
std::string outputNameFor(const std::string& dir, const std::string& input, const std::string& extension);

// With --json the summary goes to standard output, which then cannot also take an output file:
// false after a usage message when one of the jobs writes there.
bool jsonFitsStandardOutput(const char* command, const std::vector<BatchJob>& jobs);

// How many conversions run at once without -j: the processors this process may run on.
int defaultJobCount();

// One conversion by a command's single-file path; progressFd is where its machine-readable
// progress goes (-1: none). Returns the exit status.
using Conversion = std::function<int(const BatchJob& job, int progressFd)>;

// Runs every job, at most `jobCount` at once, and returns the worst exit status. With
// `jsonArray`, what each conversion writes on standard output (its --json summary) is gathered,
// and printed at the end as one JSON array in the order of the jobs.
int runBatch(const char* command, const std::vector<BatchJob>& jobs, int jobCount, const GlobalOptions& global,
             int progressFd, bool jsonArray, const Conversion& convert);

}  // namespace ruxtool
