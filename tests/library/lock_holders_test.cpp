// The lines of the kernel's table of locks, and the words that name who
// holds Users.
#include "lock_holders.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace t2w {
namespace {

// Each row pairs a line with the entry it must give, or with nullopt where the line is refused.
// Apart from the waiting process and the empty line, each refused row breaks one thing: the number
// before the colon or the inode is missing, or a letter stands among the digits of the pid or the
// device.
TEST(lock_holders, reads_each_kind_of_line)
{
    struct row {
        std::string line;
        std::optional<lock_entry> entry;
    };
    // Major and minor are read as hexadecimal, pid and inode as decimal: fe:1a:10953915 gives
    // 0xfe, 0x1a and 10953915. A major may have more than two digits, as 103 has.
    const row rows[] = {
        {"1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF",
         lock_entry{lock_kind::flock, 1234, 8, 1, 5678}},
        {"27: POSIX  ADVISORY  READ 99 fe:1a:10953915 1073741824 1073742335",
         lock_entry{lock_kind::posix, 99, 0xfe, 0x1a, 10953915}},
        // An OFD lock names no process; fdinfo's line, its prefix taken off.
        {"\t3: OFDLCK ADVISORY  WRITE -1 00:2d:17 0 EOF",
         lock_entry{lock_kind::ofd, -1, 0, 0x2d, 17}},
        {"4: LEASE  ACTIVE    READ 5 103:02:4 0 EOF", lock_entry{lock_kind::other, 5, 0x103, 2, 4}},
        // A process waiting for the lock holds nothing.
        {"1: -> FLOCK  ADVISORY  WRITE 4321 08:01:5678 0 EOF", std::nullopt},
        {"", std::nullopt},
        {"FLOCK ADVISORY WRITE 1 08:01:2 0 EOF", std::nullopt},
        {"1: FLOCK  ADVISORY  WRITE 1234 08:01 0 EOF", std::nullopt},
        {"1: FLOCK  ADVISORY  WRITE 12x4 08:01:5678 0 EOF", std::nullopt},
        {"1: FLOCK  ADVISORY  WRITE 1234 0g:01:5678 0 EOF", std::nullopt},
    };
    for (const auto& r : rows) {
        const auto entry = parse_lock_line(r.line);
        // The assertion ends the test on a mismatch, so past it r.entry holds a value whenever
        // entry does and can be dereferenced below.
        ASSERT_EQ(entry.has_value(), r.entry.has_value()) << r.line;
        if (entry) {
            // The fields are compared one by one, so that a failure tells which of them was
            // misread.
            EXPECT_EQ(entry->kind, r.entry->kind) << r.line;
            EXPECT_EQ(entry->pid, r.entry->pid) << r.line;
            EXPECT_EQ(entry->major, r.entry->major) << r.line;
            EXPECT_EQ(entry->minor, r.entry->minor) << r.line;
            EXPECT_EQ(entry->inode, r.entry->inode) << r.line;
        }
    }
}

// Of a table, the entries on one file only (device 08:01, inode 5678), in
// order; of an fdinfo file, only its lines with the prefix.
TEST(lock_holders, keeps_the_lines_on_the_file_in_order)
{
    // For 08:01:5678 only the first and last lines count: the second has another inode, the third
    // another minor, and the fourth is a waiting process. The blank line is passed over, and the
    // last line is read though no newline ends it.
    const std::string table = "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF\n"
                              "2: POSIX  ADVISORY  WRITE 77 08:01:5679 0 EOF\n"
                              "3: POSIX  ADVISORY  WRITE 78 08:02:5678 0 EOF\n"
                              "3: -> FLOCK  ADVISORY  WRITE 4321 08:01:5678 0 EOF\n"
                              "\n"
                              "4: OFDLCK ADVISORY  WRITE -1 08:01:5678 0 EOF";
    const auto entries = locks_on(table, 8, 1, 5678);
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0].kind, lock_kind::flock);
    EXPECT_EQ(entries[0].pid, 1234);
    EXPECT_EQ(entries[1].kind, lock_kind::ofd);
    EXPECT_TRUE(locks_on(table, 8, 1, 5680).empty());

    // The FLOCK line here is on the same file but lacks the prefix, so it must be left out.
    const std::string fdinfo = "pos:\t0\nflags:\t0100002\n"
                               "1: FLOCK  ADVISORY  WRITE 1 08:01:5678 0 EOF\n"
                               "lock:\t1: OFDLCK ADVISORY  WRITE -1 08:01:5678 0 EOF\n";
    const auto on_description = locks_on(fdinfo, 8, 1, 5678, "lock:");
    ASSERT_EQ(on_description.size(), 1U);
    // The kind shows which line was kept; a count of one would fit either.
    EXPECT_EQ(on_description[0].kind, lock_kind::ofd);
}

// The processes among /proc's entries, by their names.
TEST(lock_holders, finds_processes_among_proc_entries)
{
    EXPECT_EQ(process_number("1234"), 1234);
    EXPECT_EQ(process_number("1"), 1);
    // A sign, a trailing space or a letter makes the name no process number, and twenty nines, too
    // many for 64 bits, are refused rather than wrapped.
    for (const auto* other : {"", "self", "-1", "+1", "12a", "1 ", "99999999999999999999"}) {
        EXPECT_EQ(process_number(other), std::nullopt) << other;
    }
}

// Holders are named in the order in which they first appear, and entries with the same pid are
// joined: pids 9, 3, 9 give process 9 with both its locks, then process 3.
TEST(lock_holders, names_every_holder_and_escapes_its_name)
{
    EXPECT_EQ(in_use_by({}), "");
    EXPECT_EQ(in_use_by({{.pid = 1234, .name = "bbsd", .kind = lock_kind::flock}}),
              "in use by process 1234 (bbsd), which holds a flock lock on it");
    // An empty name leaves out the parentheses, and the escape byte in the other name comes out as
    // the four characters \x1b, so a terminal does not act on it.
    EXPECT_EQ(in_use_by({{.pid = 7, .name = "", .kind = lock_kind::posix},
                         {.pid = 8, .name = "x\x1b[2J", .kind = lock_kind::ofd}}),
              "in use by process 7, which holds a record lock (fcntl, lockf) on it, and "
              "process 8 (x\\x1b[2J), which holds an open file description lock (fcntl "
              "F_OFD_SETLK) on it");
    EXPECT_EQ(in_use_by({{.pid = 40, .name = "BBS.EXE", .kind = lock_kind::open}}),
              "in use by process 40 (BBS.EXE), which has it open");
    // Another conversion holds both of its kinds: named once.
    EXPECT_EQ(in_use_by({{.pid = 9, .name = "tolvar2wendrith", .kind = lock_kind::flock},
                         {.pid = 3, .name = "bbsd", .kind = lock_kind::posix},
                         {.pid = 9, .name = "tolvar2wendrith", .kind = lock_kind::ofd}}),
              "in use by process 9 (tolvar2wendrith), which holds a flock lock and an open file "
              "description lock (fcntl F_OFD_SETLK) on it, and process 3 (bbsd), which holds a "
              "record lock (fcntl, lockf) on it");
}

}  // namespace
}  // namespace t2w
