// An output that appears under its name only when it is complete, and a name that stays as it
// was (absent, or the old file) on every failure and every fatal signal.
//
// - A regular file (or a new name) is written to a hidden temporary file beside it, flushed to
//   the disk, renamed over the name (exchanged with an old file, which gets its name back if
//   the folder then fails to sync) and the folder synced (in a batch, a new name's folder is
//   synced once after the batch's files: leaveFolderSyncsTo). A symbolic link is written through:
//   its target is replaced and the link stays. An existing file keeps its mode.
// - Standard output ("-"), a device or a FIFO is written straight: by a writer that writes in
//   order (streamed), as it goes; for any other writer, which must seek, the work is staged in a
//   temporary file in $TMPDIR and copied there at the end.
// - Refused before any work: an output that is one of the inputs (the same device and inode,
//   also through links), an existing file the user may not write, an existing file under
//   --no-clobber, a --progress descriptor that is the output itself.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "tools/ruxtool/messages.h"
#include "tools/ruxtool/temporary_path.h"

namespace ruxtool {

// What the command line asks of an output besides its name.
struct OutputRules {
    std::vector<std::string> inputs;  // the files the output may not be ("-" is skipped)
    bool noClobber = false;           // -n, --no-clobber: an existing file is not replaced
    int progressFd = -1;              // --progress FD, which may not be the output
    bool streamed = false;            // the writer writes in order: a stream needs no staging
};

// The file that writing to an output's name reaches, symbolic links followed: an existing one,
// known by its device and inode, or one yet to be made, known by its folder's and its own name.
// Two names that reach one target are one output, and an output that reaches an input is that
// input.
struct OutputTarget {
    bool exists = false;   // an existing file (of any kind)
    bool regular = false;  // an existing regular file
    dev_t device = 0;      // of the file, or of the folder it would be made in
    ino_t inode = 0;
    std::string name;      // the name in that folder, for one yet to be made
    bool operator<(const OutputTarget& other) const;
    // Whether the existing file `status` (stat's) is this target.
    bool is(const struct stat& status) const;
};
// The target of `name`; false with errno when it cannot be found (a cycle of links, a folder
// that is not there).
bool findOutputTarget(const std::string& name, OutputTarget* target);

class OutputFile {
public:
    explicit OutputFile(std::string name);

    // Whether `name` is written straight: standard output, or an existing device or FIFO (also
    // through links); such an output has no name to choose its format by.
    static bool writesStraight(const std::string& name);

    // Checks the output and makes the temporary file. kExitOk, or, after one message on standard
    // error, kExitUsage (the output is an input or the progress descriptor) or kExitFailure.
    ExitStatus create(const OutputRules& rules);
    // The path to write to: the hidden file, the staging file, or the device or FIFO itself.
    const std::string& workPath() const { return streamsStraight() ? target_ : temporary_.path(); }
    // Whether the writer writes straight into the stream as it goes (into standard output where
    // workPath() is empty); nothing is staged then.
    bool streamsStraight() const { return kind_ == Kind::Stream && streamed_; }
    // For an output that was to be streamed straight, whose writer turns out to need to seek:
    // the staging file is made after all. False with the reason.
    bool stageAfterAll(std::string* why);
    const std::string& name() const { return name_; }
    bool toStandardOutput() const { return name_ == "-"; }
    // Puts the finished file in place (or copies it where the output is); false after one message
    // on standard error, with the name as it was.
    bool commit();
    // "ruxtool: OUT: cannot write: <why>" for a failure of whatever wrote the work file.
    void reportWriteFailure(const std::string& why) const;
    // The output as messages name it: its name, or "standard output" for '-'.
    std::string shownName() const;

private:
    enum class Kind { File, Stream };
    bool makeTemporary(const std::string& pattern, size_t suffixLength);
    bool copyToStream();

    std::string name_;
    std::string target_;  // the name with its symbolic links followed
    Kind kind_ = Kind::File;
    bool exists_ = false;
    mode_t mode_ = 0;  // of the existing file
    bool noClobber_ = false;
    bool streamed_ = false;
    TemporaryPath temporary_;
};

// In a conversion process of a batch: an output put in place under a new name (no old file was
// there) does not sync its folder; its target is named on `fd` instead (record '=' of
// report_records.h), and the batch syncs each folder once after its files (syncFoldersLeft).
void leaveFolderSyncsTo(int fd);

// The batch's side: syncs the folder of each of `targets` (the outputs the conversions named; ""
// for none) once. An output whose folder cannot be synced is taken away again, as a conversion
// takes it away when it syncs the folder itself, and said so, named as in `names`. Whether each
// output stands.
std::vector<bool> syncFoldersLeft(const std::vector<std::string>& targets, const std::vector<std::string>& names);

}  // namespace ruxtool
