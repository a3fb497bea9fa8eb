// Options as rows of a table. Each row holds one option: its long and short name, its argument,
// its help line and what it does to the request it fills. A command's help text, the option
// array and short-option string that getopt_long takes, and the dispatch of each parsed option
// all come from the same rows (option_parser.h), so that no option is accepted without its help
// line, nor listed without being accepted.
//
//   OptionDescription   what the help text and getopt know of an option
//   OptionRow<Request>  a description and its action on a Request
//   setFlag, setText    the actions of a switch and of a plain text argument
//   OptionConflict      two options that a command refuses together, and why
//   CommandOptions<R>   a command's usage, description, rows and conflicts
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ruxtool {

struct OptionDescription {
    const char* name;      // the long name: "output-dir" for --output-dir
    char letter;           // the short name: 'o' for -o; 0 when it has none
    const char* argument;  // the argument as the help line names it ("DIR"); nullptr: a switch
    std::string help;      // one line of help, wrapped when the help text is laid out
};

template <class Request>
struct OptionRow : OptionDescription {
    // What the option does to the request; false when its argument is refused, after a message
    // on standard error that names the option. `argument` is null for a switch.
    using Action = std::function<bool(Request& request, const char* argument)>;

    OptionRow(const char* longName, char shortName, const char* argumentName, std::string helpLine, Action action)
        : OptionDescription{longName, shortName, argumentName, std::move(helpLine)}, act(std::move(action)) {}

    Action act;
};

// A switch that sets `field`.
template <class Request>
typename OptionRow<Request>::Action setFlag(bool Request::*field) {
    return [field](Request& request, const char*) {
        request.*field = true;
        return true;
    };
}

// An argument taken as it is into `field`.
template <class Request>
typename OptionRow<Request>::Action setText(std::string Request::*field) {
    return [field](Request& request, const char* argument) {
        request.*field = argument;
        return true;
    };
}

// Two options (by their long names) that a command refuses together: "export: -f/--force and
// -n/--no-clobber contradict each other".
struct OptionConflict {
    const char* first;
    const char* second;
    const char* why;  // what follows the two options' names
};

// A command's --help is its usage lines, a blank line, its description, a blank line and its
// options; every command takes -h/--help and the global options besides its rows.
template <class Request>
struct CommandOptions {
    const char* usage;        // "Usage: ruxtool import [OPTIONS] IN.rux OUT\n" and its other forms
    const char* description;  // what the command does, in paragraphs that end with a newline
    std::vector<OptionRow<Request>> rows;
    std::vector<OptionConflict> conflicts = {};
};

}  // namespace ruxtool
