// An input as the command line names it. "-" is standard input, and a name that is a pipe (a
// FIFO, a shell's <(...)) is that pipe: either is copied to a temporary file first, since the
// codecs need to seek. Any other name is used as it is.
#pragma once

#include <string>

#include "tools/ruxtool/temporary_path.h"

namespace ruxtool {

class InputFile {
public:
    explicit InputFile(std::string name) : name_(std::move(name)) {}
    // Checks that the input can be read and stages it when it must be; false with *why.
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

}  // namespace ruxtool
