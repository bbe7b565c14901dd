// The closing words of a failure: what became of `Users` and, where the
// cause has a usual remedy, what to do about it.  Both programs and the web
// page end their failures with these words, so that they are said alike
// everywhere.
#pragma once

#include "failure.hpp"

#include <string>
#include <string_view>

namespace t2w {

// The commands a remedy names, as the operator types them in the shell of
// the host the program runs on ("mv" in sh, "move" in cmd).  The library
// writes each remedy once and spells its commands from these, which the
// front end hands it.
struct shell_commands {
    std::string_view move;          // gives a file another name
    std::string_view copy;          // copies a file, keeping its times and mode
    std::string_view remove;        // removes a file
    std::string_view make_folders;  // creates a folder and those above it
    std::string_view file_rights;   // changes who may read and write a file
    std::string_view size_limit;    // what lifts a limit on the size of a file
    // Around a variable's name, they take it out of the environment.
    std::string_view unset_before;
    std::string_view unset_after;
};

// What a failure did to `Users`.
enum class users_fate {
    untouched,      // the converter stopped before the rename: left as it was
    replaced,       // the reason itself says that it was replaced, and how
    empty_created,  // it was missing, and the run created it empty
    none_in_trial,  // it was missing, and a trial left none where a real run
                    // would have left it empty
    not_written,    // users-dump: it reads Users and never writes it
};

// What became of Users, as the end of a reason says it ("Users is left as
// it was"); empty where the reason itself says it or Users is not written.
// A literal: it can be written when memory has run out.
std::string_view fate_words(users_fate fate);

// The name of `cause` for a machine to read: "no_space", "in_use", ...
std::string_view cause_key(failure_cause cause);

// The usual remedy of `cause`, its commands spelled as `commands` spell
// them, without a line end and without the "then run again" that the
// closing words add where it applies; empty for none.
std::string remedy_of(failure_cause cause, const shell_commands& commands);

// The remedy of `cause` as a failure whose Users met `fate` ends with it:
// with "then run again" where running again converts over nothing the
// failure left; empty for none.
std::string remedy_words(failure_cause cause, users_fate fate, const shell_commands& commands);

// The reason of `f` with its closing words: "<reason>; Users is left as it
// was; <remedy>, then run again", leaving out what does not apply (a
// replaced Users is not converted over again).
std::string reason_with_closing(const failure& f, failure_cause cause, users_fate fate,
                                const shell_commands& commands);

// The line that reports `f`, without its line end: "<program>: <object,
// escaped for a terminal>: <reason with its closing words>".
std::string failure_line(std::string_view program, const failure& f, failure_cause cause,
                         users_fate fate, const shell_commands& commands);

}  // namespace t2w
