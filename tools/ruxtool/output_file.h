// An output file that appears under its name only when it is complete: the work goes to a
// temporary file beside it, renamed over the name on commit() and removed otherwise. "-" means
// standard output: the temporary file is copied there on commit().
#pragma once

#include <string>

namespace ruxtool {

class OutputFile {
public:
    explicit OutputFile(std::string name);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the temporary file; false with *why when the directory is not writable.
    bool create(std::string* why);
    // The path to write to.
    const std::string& workPath() const { return workPath_; }
    const std::string& name() const { return name_; }
    bool toStandardOutput() const { return name_ == "-"; }
    // Moves the finished file into place (or copies it to standard output).
    bool commit(std::string* why);

private:
    std::string name_;
    std::string workPath_;
    bool committed_ = false;
};

}  // namespace ruxtool
