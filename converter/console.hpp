// The console as a text-mode stream.
//
// The boards' console is a text stream that puts a carriage return before
// every line feed.  The messages already end in CR LF, so each line reaches
// the console, or a file standard output is redirected to, as CR CR LF; a
// line feed inside a printed name gets its carriage return too.  This layer
// gives the same bytes on any host.
#pragma once

#include "byte_order.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace t2w {

// Where bytes go: a file descriptor, or memory in tests.  Failures throw
// `failure`.
class byte_writer {
public:
    byte_writer() = default;
    byte_writer(const byte_writer&) = delete;
    byte_writer& operator=(const byte_writer&) = delete;
    virtual ~byte_writer() = default;

    // The most that one `reserve` hands out.
    static constexpr std::size_t max_reserve = 4096;
    static constexpr std::size_t default_block_size = std::size_t{64} * 1024;

    virtual void write(std::span<const byte> bytes) = 0;
    // Writes `bytes` after what is buffered, like `write`; a writer with a
    // buffer that holds nothing passes them on as they are, in one piece,
    // without copying them.  For callers that build whole blocks themselves.
    virtual void write_block(std::span<const byte> bytes) { write(bytes); }
    // The size of the pieces this writer passes on best; blocks for
    // `write_block` are made about this size.
    [[nodiscard]] virtual std::size_t block_size() const { return default_block_size; }
    // How many of the blocks given to `write_block` the writer may still be
    // reading once the call has returned (a writer that writes them while
    // its caller builds the next).  The caller changes or frees a block only
    // after this many later blocks, or once `flush` or `release_blocks` has
    // returned; it builds in one block more than this.
    [[nodiscard]] virtual std::size_t blocks_held() const { return 0; }
    // Returns once the writer reads none of the blocks given to it, all of
    // them written or, after a failure, dropped; the failure is thrown by
    // the next call that writes.
    virtual void release_blocks() noexcept {}
    // Room for the next `size` bytes (at most `max_reserve`), to be filled
    // in place and passed on with `commit_reserved`, so that a writer with a buffer
    // takes them without a copy.  The room stays valid until the next call
    // on this writer; bytes not committed are never written.
    virtual std::span<byte> reserve(std::size_t size);
    // Passes on the first `size` bytes of the room from `reserve`.
    virtual void commit_reserved(std::size_t size);
    virtual void flush() = 0;

private:
    // A writer without a buffer of its own gets the room from here.
    std::vector<byte> room_;
};

// How the names inside messages reach the console: byte for byte; for a
// terminal, shown safely (see safe_text.hpp); or, for a console that shows
// each byte as a character of its code page (Windows), with the bytes from
// 0x80 up as they are, so that the board's names read as the board showed
// them, and only the control bytes (and the backslash) escaped, so that no
// name can drive the console.
enum class name_display { as_is, escaped, code_page };

// What standard output is: a file or a pipe, a terminal that takes escape
// sequences, or a Windows console, which shows bytes as characters of its
// output code page.
enum class output_kind { file_or_pipe, terminal, code_page_console };

// The converter's choice for each: a file or a pipe gets every byte as it
// is; a terminal or console gets each message at once, its names shown so
// that they cannot act on it.
constexpr name_display name_display_for(output_kind where)
{
    switch (where) {
    case output_kind::terminal:
        return name_display::escaped;
    case output_kind::code_page_console:
        return name_display::code_page;
    case output_kind::file_or_pipe:
        break;
    }
    return name_display::as_is;
}

constexpr bool flushes_each_print(output_kind where)
{
    return where != output_kind::file_or_pipe;
}

// How many of the leading bytes of `text` end where a UTF-8 sequence ends:
// all of them, but for a sequence cut off at the end, which a writer that
// decodes UTF-8 chunk by chunk keeps for the next chunk.  Bytes that are no
// UTF-8 are not held back.
std::size_t whole_utf8_prefix(std::span<const byte> text);

// A message around a name, with its two texts already in text mode, for a
// console that prints the same message for many names.
class name_line {
public:
    name_line(std::string_view before, std::string_view after);

private:
    friend class text_console;

    // Texts that fit are kept in text mode in rooms of a fixed size, so
    // that a line is put together from fixed-size copies: the rooms are as
    // small as the converter's line allows, each copy a store or two.
    static constexpr std::size_t text_room = 32;

    std::string_view before_;
    std::string_view after_;
    std::array<byte, text_room> before_text_mode_{};
    std::array<byte, text_room> after_text_mode_{};
    std::size_t before_size_ = 0;
    std::size_t after_size_ = 0;
    bool fits_ = false;
};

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
    // Prints one message made of `before`, the NUL-terminated text in
    // `room` (all of it when the room holds no NUL) and `after`, reading the
    // text once; only that text is escaped when the console escapes names.
    void print_with_name(std::string_view before, std::span<const byte> room,
                         std::string_view after);
    // The same, with the texts prepared once.
    void print_with_name(const name_line& line, std::span<const byte> room);
    void flush() { out_.flush(); }

private:
    // `print_with_name` for a line that is not a few fixed-size copies.
    void print_with_name_in_pieces(const name_line& line, std::span<const byte> room);
    void put(std::span<const byte> text);
    void end_of_message();

    byte_writer& out_;
    bool flush_each_print_;
    name_display names_;
};

}  // namespace t2w
