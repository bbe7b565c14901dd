// The console as a text-mode stream.
//
// The boards' console is a text stream that puts a carriage return before
// every line feed.  The messages already end in CR LF, so each line reaches
// the console, or a file standard output is redirected to, as CR CR LF; a
// line feed inside a printed name gets its carriage return too.  This layer
// gives the same bytes on any host.
#pragma once

#include "byte_order.hpp"

#include <span>
#include <string_view>

namespace t2w {

// Where bytes go: a file descriptor, or memory in tests.  Failures throw
// `failure`.
class byte_writer {
public:
    byte_writer() = default;
    byte_writer(const byte_writer&) = delete;
    byte_writer& operator=(const byte_writer&) = delete;
    virtual ~byte_writer() = default;

    virtual void write(std::span<const byte> bytes) = 0;
    virtual void flush() = 0;
};

// How the names inside messages reach the console: byte for byte, or, for
// a terminal, shown safely (see safe_text.hpp).
enum class name_display { as_is, escaped };

class text_console {
public:
    // With `flush_each_print`, every message is pushed out at once (for a
    // terminal); otherwise output is buffered by the writer.
    explicit text_console(byte_writer& out, bool flush_each_print = false,
                          name_display names = name_display::as_is)
        : out_{out}, flush_each_print_{flush_each_print}, names_{names}
    {
    }

    void print(std::span<const byte> text);
    void print(std::string_view text);
    // Prints one message made of `before`, the name `name` and `after`; only
    // the name is escaped when the console escapes names.
    void print_with_name(std::string_view before, std::span<const byte> name,
                         std::string_view after);
    void flush() { out_.flush(); }

private:
    void put(std::span<const byte> text);
    void end_of_message();

    byte_writer& out_;
    bool flush_each_print_;
    name_display names_;
};

}  // namespace t2w
