// The batch: pairing inputs with outputs, -j, and the run of a batch's files on the process
// pool (see batch.h). Map:
//   BatchTasks           each file's status, JSON summary and progress, as the pool reports them
//   pairInputsWithOutputs, outputNameFor, checkOutputsBeforeWork, jsonFitsStandardOutput,
//   runBatch
#include "tools/ruxtool/batch.h"

#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "tools/ruxtool/output_file.h"
#include "tools/ruxtool/process_pool.h"
#include "tools/ruxtool/progress.h"
#include "tools/ruxtool/safe_text.h"
#include "tools/ruxtool/session.h"

namespace ruxtool {
namespace {

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The gathered JSON objects as one array, each indented one level.
std::string jsonArrayOf(const std::vector<std::string>& objects) {
    // `first` also tells at the end whether anything was added: when no object had text, the
    // result is "[]" and a newline, otherwise the closing bracket gets a line of its own.
    std::string out = "[";
    bool first = true;
    for (const std::string& object : objects) {
        // A conversion that printed nothing adds no element, so the array can be shorter than the
        // list of jobs.
        if (object.empty()) continue;
        out += first ? "\n" : ",\n";
        first = false;
        std::string indented = "  ";
        for (size_t i = 0; i < object.size(); ++i) {
            indented += object[i];
            // A newline that ends the object gets no indent after it, so the loop below can strip
            // it and the comma follows the closing brace directly.
            if (object[i] == '\n' && i + 1 < object.size()) indented += "  ";
        }
        while (!indented.empty() && indented.back() == '\n') indented.pop_back();
        out += indented;
    }
    return out + (first ? "]\n" : "\n]\n");
}

// The value of `key=` in a progress block, or -1.
double blockValue(const std::string& block, const char* key) {
    const std::string prefix = std::string(key) + "=";
    // The newline in the search ties the key to the start of a line, so a longer key with the same
    // ending does not match, and rfind takes the last such line. A key on the block's very first
    // line has no newline before it and needs the separate test below.
    size_t at = block.rfind("\n" + prefix);
    if (at != std::string::npos) ++at;
    else if (block.rfind(prefix, 0) == 0) at = 0;
    else return -1;
    // atof stops where the number does, so the rest of the block does no harm:
    // "frames_done=220500" gives 220500. A key with no number after it gives 0, not -1.
    return std::atof(block.c_str() + at + prefix.size());
}

// write may take only part of the text, so the loop goes on from `done`; a call that a signal
// interrupted is made again.
void writeAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a reader that went away does not stop the batch
        done += static_cast<size_t>(n);
    }
}

// The files of a batch as the pool's tasks: each one's status, its gathered JSON summary, and its
// part in the batch's progress line and blocks.
class BatchTasks : public PoolTasks {
public:
    // The job list and the conversion are held by reference and must outlive this object. Members
    // are built in the order of their declaration: sizes_ has to stay ahead of display_, which is
    // given its total, and jobs_ ahead of placed_ and finished_, which are sized from it.
    BatchTasks(const char* command, const std::vector<BatchJob>& jobs, const GlobalOptions& global, int progressFd,
               const Conversion& convert)
        : jobs_(jobs), progressFd_(progressFd), convert_(convert), sizes_(inputSizes(jobs)),
          display_(command, global.verbosity, jobs.size(), total(sizes_)), statuses_(jobs.size(), kExitOk),
          outputs_(jobs.size()), fractions_(jobs.size(), 0) {}

    // Runs in the conversion's own process, so a change made to this object here does not reach
    // the parent. The parent learns of the job through its exit status and the calls below.
    int run(size_t job, int progressFd) override {
        leaveFolderSyncsTo(progressFd);
        return convert_(jobs_[job], progressFd);
    }
    void relay(const std::string& line) override {
        display_.clear();
        std::fputs(line.c_str(), stderr);
    }
    void progressed(size_t job, const std::string& block) override {
        double done = blockValue(block, "frames_done");
        double total = blockValue(block, "frames_total");
        // A block without a total, or with a total of 0, leaves the fraction as it was, which also
        // avoids a division by zero. 110250 of 441000 frames gives 0.25, and a count past the
        // total is held at 1.
        if (total > 0 && done >= 0) fractions_[job] = std::min(1.0, done / total);
        if (progressFd_ >= 0) writeAll(progressFd_, "file=" + terminalText(jobs_[job].input) + "\n" + block);
    }
    // Gathered by job, so the final array follows the order of the jobs and not the order in which
    // the conversions print.
    void printed(size_t job, const std::string& line) override { outputs_[job] += line; }
    void recorded(size_t job, char kind, const std::string& text) override {
        // Other kinds of record are ignored. A job that reports no target keeps an empty entry, so
        // placed_ stays parallel to jobs_ when syncFolders hands it on.
        if (kind == '=') placed_[job] = text;
    }
    void ended(size_t job, int waitStatus, bool stopped) override {
        // A process that did not exit by itself has no exit status to read and counts as
        // kExitFailure.
        statuses_[job] = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : kExitFailure;
        // With `stopped` set the signal is not reported, but the job still keeps its failure
        // status.
        if (WIFSIGNALED(waitStatus) && !stopped) {
            const int signal = WTERMSIG(waitStatus);
            error(jobs_[job].input + ": its conversion ended by signal " + std::to_string(signal) + " (" +
                  strsignal(signal) + ")");
        }
        finish(job);
    }
    // `why` is an errno value. The job is finished here as well, so that it counts as done in the
    // progress line although it never ran.
    void notStarted(size_t job, int why) override {
        error(jobs_[job].input + ": cannot start its conversion: " + std::strerror(why));
        statuses_[job] = kExitFailure;
        finish(job);
    }
    bool between(bool) override {
        // Finished files count with their whole size and the others with the fraction done: with
        // files of 100 and 300 bytes, the first finished and the second at 0.5, bytesDone is 100 +
        // 150 = 250.
        uint64_t bytesDone = finishedBytes_;
        for (size_t job = 0; job < jobs_.size(); ++job)
            if (!finished_[job]) bytesDone += static_cast<uint64_t>(fractions_[job] * static_cast<double>(sizes_[job]));
        display_.update(finishedCount_, bytesDone);
        return false;
    }

    void finishDisplay() { display_.finish(); }
    // The folders of the new names the conversions put in place, each synced once; a file whose
    // folder cannot be synced has failed.
    void syncFolders() {
        // One name for each job, in the order of the jobs, because the answers in `stands` are
        // read back by job index. A failure found here replaces an earlier success, so this has to
        // run before the statuses are read.
        std::vector<std::string> names;
        for (const BatchJob& job : jobs_) names.push_back(job.output);
        const std::vector<bool> stands = syncFoldersLeft(placed_, names);
        for (size_t job = 0; job < jobs_.size(); ++job)
            if (!stands[job]) statuses_[job] = kExitFailure;
    }
    const std::vector<std::string>& outputs() const { return outputs_; }
    const std::vector<int>& statuses() const { return statuses_; }

private:
    static std::vector<uint64_t> inputSizes(const std::vector<BatchJob>& jobs) {
        std::vector<uint64_t> sizes;
        for (const BatchJob& job : jobs) {
            struct stat info {};
            // An input whose size cannot be read counts as 0 bytes and so has no weight in the
            // progress by bytes.
            sizes.push_back(stat(job.input.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0);
        }
        return sizes;
    }
    static uint64_t total(const std::vector<uint64_t>& sizes) {
        uint64_t sum = 0;
        for (uint64_t size : sizes) sum += size;
        return sum;
    }
    // To be called once for a job: a second call would count the file and its bytes twice.
    void finish(size_t job) {
        finished_[job] = true;
        ++finishedCount_;
        finishedBytes_ += sizes_[job];
    }

    const std::vector<BatchJob>& jobs_;
    const int progressFd_;
    const Conversion& convert_;
    const std::vector<uint64_t> sizes_;
    BatchProgress display_;
    std::vector<int> statuses_;
    std::vector<std::string> outputs_;  // each conversion's standard output, when gathered
    std::vector<std::string> placed_ = std::vector<std::string>(jobs_.size());  // the targets whose folder is left to sync
    std::vector<double> fractions_;     // of each file done, from its last progress block
    std::vector<bool> finished_ = std::vector<bool>(jobs_.size(), false);
    size_t finishedCount_ = 0;
    uint64_t finishedBytes_ = 0;
};

}  // namespace

std::string outputNameFor(const std::string& dir, const std::string& input, const std::string& extension) {
    std::string base = baseName(input);
    size_t dot = base.rfind('.');
    // Only the last extension goes: "in/b.tar.gz" with ".rux" and the folder "out" gives
    // "out/b.tar.rux". A leading dot belongs to the name, so ".take" gives "out/.take.rux".
    if (dot != std::string::npos && dot > 0) base.erase(dot);
    std::string folder = dir;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The root folder is already the slash that is added, so "/" gives "/song.rux" and not
    // "//song.rux".
    return (folder == "/" ? "" : folder) + "/" + base + extension;
}

// *status has a meaning only after false. By then `jobs` may hold the pairs made before the
// refusal, so it is not to be used either.
bool pairInputsWithOutputs(const GlobalOptions& global, const char* command, const char* pairUsage,
                           const std::vector<std::string>& files, const std::string& outputDir,
                           const std::string& outputExtension, std::vector<BatchJob>* jobs, ExitStatus* status) {
    *status = kExitUsage;
    const std::string name = command;
    if (outputDir.empty()) {
        if (files.size() == 2) {
            jobs->push_back({files[0], files[1]});
            return true;
        }
        if (files.size() > 2)
            error(name + ": " + std::to_string(files.size()) + " files: give " + pairUsage +
                  ", or several inputs and -o DIR (see ruxtool " + name + " --help)");
        else
            error(name + ": needs " + pairUsage + " (see ruxtool " + name + " --help)");
        return false;
    }
    if (files.empty()) {
        error(name + ": -o " + outputDir + ": needs at least one input (see ruxtool " + name + " --help)");
        return false;
    }
    struct stat folder {};
    // A folder that is not there yet is made, as `mkdir` (not `mkdir -p`) would: a parent that is
    // missing too is more likely a slip of the name.
    if (stat(outputDir.c_str(), &folder) != 0 && errno == ENOENT && mkdir(outputDir.c_str(), 0777) == 0)
        notice(global, name + ": -o " + outputDir + ": made the folder");
    // Asked again after the mkdir, so that `folder` describes a folder just made as well as one
    // that was there; the S_ISDIR test reads it.
    if (stat(outputDir.c_str(), &folder) != 0) {
        error(name + ": -o " + outputDir + ": " + std::strerror(errno) +
              (errno == ENOENT ? " (its parent folder does not exist either)" : ""));
        return false;
    }
    if (!S_ISDIR(folder.st_mode)) {
        error(name + ": -o " + outputDir + ": not a folder");
        return false;
    }
    std::map<std::string, std::string> inputOf;  // output name -> the input it came from
    for (const std::string& input : files) {
        if (input == "-") {
            error(name + ": -o " + outputDir + ": standard input has no name to give its output");
            return false;
        }
        std::string output = outputNameFor(outputDir, input, outputExtension);
        // emplace leaves an existing entry alone, so at->second is the earlier input: a/song.wav
        // and b/song.flac both lead to song.rux. Only names are compared here;
        // checkOutputsBeforeWork finds outputs that meet in one file under different names.
        auto [at, added] = inputOf.emplace(output, input);
        if (!added) {
            error(name + ": " + at->second + " and " + input + " would both be written to " + output);
            return false;
        }
        jobs->push_back({input, output});
    }
    *status = kExitOk;
    return true;
}

bool checkOutputsBeforeWork(const char* command, const std::vector<BatchJob>& jobs, bool batch,
                            const ExistingOutputs& existing) {
    const std::string name = command;
    if (!batch) return true;
    std::vector<std::optional<struct stat>> inputs(jobs.size());  // none: its conversion says why
    for (size_t i = 0; i < jobs.size(); ++i)
        if (struct stat status; stat(jobs[i].input.c_str(), &status) == 0) inputs[i] = status;
    bool refused = false;
    std::map<OutputTarget, size_t> jobOf;  // target -> the first job whose output reaches it
    std::vector<std::string> present;       // the outputs that exist already
    for (size_t i = 0; i < jobs.size(); ++i) {
        const std::string& output = jobs[i].output;
        OutputTarget target;
        if (!findOutputTarget(jobs[i].output, &target)) continue;  // its conversion says why
        // Each output is held against all the inputs, not just its own, since it could otherwise
        // replace a file that another conversion has yet to read.
        for (size_t j = 0; j < jobs.size(); ++j) {
            if (!inputs[j] || !target.is(*inputs[j])) continue;
            error(name + ": the output " + output + " is the input " + jobs[j].input);
            refused = true;
        }
        auto [first, added] = jobOf.emplace(target, i);
        if (!added) {
            error(name + ": " + jobs[first->second].input + " and " + jobs[i].input +
                  " would both be written to one file, through " + jobs[first->second].output +
                  " and " + output);
            refused = true;
        }
        if (target.regular) present.push_back(output);
    }
    // Decided after the loop, so that one run names every clash. It comes before the look at
    // `existing`, so neither -f nor -n lifts these refusals.
    if (refused) return false;
    if (present.empty() || existing.force || existing.noClobber) return true;
    std::string names;
    for (const std::string& output : present) names += (names.empty() ? "" : ", ") + output;
    error(name + ": " + names + (present.size() == 1 ? " exists" : " exist") +
          " already: a batch replaces no file unless -f/--force says so (-n converts the others)");
    return false;
}

int defaultJobCount() {
    // The affinity mask counts first: a process confined to 2 of 16 processors gets 2 jobs. If the
    // mask cannot be read, the processors online are counted, and the result is at least 1.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

bool jsonFitsStandardOutput(const char* command, const std::vector<BatchJob>& jobs) {
    for (const BatchJob& job : jobs) {
        if (job.output != "-") continue;
        error(std::string(command) + ": --json writes the summary to standard output, where the sound would go: "
              "name an output file");
        return false;
    }
    return true;
}

int runBatch(const char* command, const std::vector<BatchJob>& jobs, int jobCount, const GlobalOptions& global,
             int progressFd, bool jsonArray, const Conversion& convert) {
    BatchTasks tasks(command, jobs, global, progressFd, convert);
    // Loaded here, each process of the batch finds the plug-in loaded and relocated.
    Session::preload(global);
    const int stopped = runPool(command, jobs.size(), jobCount, jsonArray, tasks);
    tasks.finishDisplay();
    // Also when a signal stopped the batch: what was finished stays.
    tasks.syncFolders();
    // Placed ahead of the JSON array and the list of failures, so a batch stopped by a signal
    // prints neither.
    if (stopped != 0) endBySignal(stopped);
    if (jsonArray) {
        std::fputs(jsonArrayOf(tasks.outputs()).c_str(), stdout);
        std::fflush(stdout);
    }

    int worst = kExitOk;
    std::string failed;
    size_t failures = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        // The exit statuses rise with severity (0 success, 1 command line, 2 processing), so the
        // largest is the worst.
        worst = std::max(worst, tasks.statuses()[i]);
        if (tasks.statuses()[i] == kExitOk) continue;
        failed += (failures++ == 0 ? "" : ", ") + jobs[i].input;
    }
    if (failures != 0)
        error(std::string(command) + ": " + std::to_string(failures) + " of " + std::to_string(jobs.size()) +
              " files failed: " + failed);
    return worst;
}

}  // namespace ruxtool
