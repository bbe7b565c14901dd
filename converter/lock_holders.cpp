/*
 * Turns lines of the kernel's lock table into entries, and a list of holders into the words of a
 * failure message. locks_on cuts the table into lines, passes each through parse_lock_line and
 * keeps those on one device and inode. The two halves meet only in kind_table: its first column
 * recognises a kind while parsing, its last column words it for in_use_by. Nothing here opens a
 * file or throws for a malformed line; such a line just gives no entry.
 */
#include "lock_holders.hpp"

#include "safe_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>

namespace t2w {
namespace {

struct kind_row {
    std::string_view table_word;  // as /proc/locks names it
    lock_kind kind;
    // What the holder holds, in the reason; empty for a process that has
    // the file open.
    std::string_view held;
};

// what_it_does indexes this table by the enumeration's value, so the order of the rows matters.
// The rows with an empty table_word are never matched while parsing.
constexpr std::array<kind_row, 5> kind_table{{
    {"FLOCK", lock_kind::flock, "a flock lock"},
    {"POSIX", lock_kind::posix, "a record lock (fcntl, lockf)"},
    {"OFDLCK", lock_kind::ofd, "an open file description lock (fcntl F_OFD_SETLK)"},
    {"", lock_kind::other, "a lock"},
    {"", lock_kind::open, ""},
}};

constexpr bool kinds_in_order()
{
    for (std::size_t i = 0; i < kind_table.size(); ++i) {
        if (static_cast<std::size_t>(kind_table[i].kind) != i) {
            return false;
        }
    }
    return true;
}
static_assert(kinds_in_order(), "one row per kind, in the order of the enumeration");

// The next word of `line` (after any spaces), taken off it.
std::string_view next_word(std::string_view& line)
{
    // For "  POSIX  ADVISORY" this returns "POSIX" and leaves "  ADVISORY"; a line of blanks alone
    // gives an empty word, which the callers' checks then refuse.
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const auto end = line.find_first_of(" \t");
    const auto word = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    return word;
}

template <typename Number> bool read_number(std::string_view text, Number& value, int base = 10)
{
    const auto* const end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value, base);
    // The whole text must be the number: "12a", an empty word and a value too large for Number all
    // fail. A minus sign is accepted for a signed Number, which lets the process -1 through.
    return error == std::errc{} && at == end && !text.empty();
}

}  // namespace

std::optional<lock_entry> parse_lock_line(std::string_view line)
{
    const auto number = next_word(line);
    if (number.empty() || number.back() != ':') {
        return std::nullopt;
    }
    auto kind_word = next_word(line);
    if (kind_word == "->") {
        return std::nullopt;
    }
    lock_entry entry;
    // A word that no row names leaves the entry at its default, lock_kind::other, so the line
    // still counts as a lock.
    for (const auto& row : kind_table) {
        if (!row.table_word.empty() && row.table_word == kind_word) {
            entry.kind = row.kind;
        }
    }
    next_word(line);  // ADVISORY or MANDATORY
    next_word(line);  // READ or WRITE
    if (!read_number(next_word(line), entry.pid)) {
        return std::nullopt;
    }
    // MAJOR:MINOR:INODE
    const auto device = next_word(line);
    const auto first = device.find(':');
    // In "08:01:5678" the colons are at 2 and 5, giving "08", "01" and "5678". Without a first
    // colon the second search is skipped, since npos + 1 would wrap to 0.
    const auto second = first == std::string_view::npos ? first : device.find(':', first + 1);
    if (second == std::string_view::npos ||
        !read_number(device.substr(0, first), entry.major, 16) ||
        !read_number(device.substr(first + 1, second - first - 1), entry.minor, 16) ||
        !read_number(device.substr(second + 1), entry.inode)) {
        return std::nullopt;
    }
    return entry;
}

std::optional<std::int64_t> process_number(std::string_view name)
{
    std::int64_t pid = 0;
    // The digit test turns away "-1", which read_number would take; read_number in turn refuses an
    // empty name, which passes the digit test.
    if (name.find_first_not_of("0123456789") != std::string_view::npos || !read_number(name, pid)) {
        return std::nullopt;
    }
    return pid;
}

std::vector<lock_entry> locks_on(std::string_view table, std::uint32_t major, std::uint32_t minor,
                                 std::uint64_t inode, std::string_view prefix)
{
    std::vector<lock_entry> entries;
    while (!table.empty()) {
        const auto end = table.find('\n');
        auto line = table.substr(0, end);
        // A last line without a newline is still read, and the table is then emptied so that the
        // loop ends.
        table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
        if (!line.starts_with(prefix)) {
            continue;
        }
        const auto entry = parse_lock_line(line.substr(prefix.size()));
        // Inode numbers are unique only within one file system, so the device must match too.
        if (entry && entry->major == major && entry->minor == minor && entry->inode == inode) {
            entries.push_back(*entry);
        }
    }
    return entries;
}

namespace {

// What process `pid` does to the file, by every holder of it in
// `holders`: ", which holds a flock lock and ... on it".
std::string what_it_does(const std::vector<lock_holder>& holders, std::int64_t pid)
{
    std::string held;
    bool open = false;
    for (const auto& h : holders) {
        if (h.pid != pid) {
            continue;
        }
        const auto words = kind_table[static_cast<std::size_t>(h.kind)].held;
        // Empty words mark lock_kind::open, which is told apart from the locks and named last.
        open = open || words.empty();
        if (!words.empty()) {
            held.append(held.empty() ? "" : " and ").append(words);
        }
    }
    if (held.empty()) {
        return ", which has it open";
    }
    return ", which holds " + held + " on it" + (open ? " and has it open" : "");
}

}  // namespace

std::string in_use_by(const std::vector<lock_holder>& holders)
{
    std::string text;
    for (auto h = holders.begin(); h != holders.end(); ++h) {
        // A process is named once, with every kind it holds.
        const bool named_before = std::any_of(
            holders.begin(), h, [&](const lock_holder& other) { return other.pid == h->pid; });
        if (named_before) {
            continue;
        }
        text += text.empty() ? "in use by process " : ", and process ";
        text += std::to_string(h->pid);
        if (!h->name.empty()) {
            text += " (" + shown_as_typed(h->name) + ")";
        }
        // The whole list is passed, not just the rest, so kinds found further down under the same
        // process join its one mention.
        text += what_it_does(holders, h->pid);
    }
    return text;
}

}  // namespace t2w
