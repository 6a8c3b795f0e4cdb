/*
 * Checks with real processes that a returned save outlives a kill, that a second writer either
 * waits for the SQLite lock or gets a busy error, and that simultaneous first opens end with one
 * usable schema. Child processes store records computed from random identifiers, and pipes carry
 * only identifiers or a ready signal back. The parent waits for the children to end, then
 * recomputes each expected record from its identifier and compares it with what the store loads.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "Tirelo/store/PersistentVaultStore.h"
#include "tests/app/store/TempFolder.h"

// These tests fork. A child never touches a connection of its parent (none is open at the fork),
// does its work, and leaves with _exit so that nothing of the parent's runs twice.
namespace tirelo::test {
namespace {

using namespace std::chrono_literals;

// Records derived from their identifier, so that what is read back can be checked byte for byte.
Bytes derived(const Uuid& id, std::size_t size, std::uint8_t salt) {
    Bytes bytes(size);
    // The index term keeps the 16-byte blocks from repeating: byte 16 reuses identifier byte 0,
    // but 16 * 31 = 496 adds 0xF0 in the low byte. Different salts make fields of one record
    // differ, so swapped fields are noticed.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(id.bytes()[i % 16] ^ (i * 31) ^ salt);
    return bytes;
}

StoredLine lineFor(const Uuid& id) {
    // Multiples of 1000.25 up to 255 are exact in binary floating point, so a round trip through a
    // double can be compared with ==.
    Date date(id.bytes()[0] * 1000.25);
    // The payload is 200 to 2240 bytes long, depending on identifier byte 1.
    return StoredLine{id, derived(id, 60, 1), derived(id, 200 + id.bytes()[1] * 8, 2), date, date, date};
}

StoredAttachment attachmentFor(const Uuid& id) {
    // Content of 30000 to 55500 bytes covers several pages at SQLite's default page size, which
    // gives a kill the chance to land in the middle of a write.
    return StoredAttachment{id, derived(id, 90, 3), derived(id, 30000 + id.bytes()[2] * 100, 4), Date(5)};
}

std::string integrity(const std::filesystem::path& file) {
    // Without the create flag, a missing file is an error here and not a new, empty database that
    // would pass.
    sqlite::Connection db(file.string(), SQLITE_OPEN_READWRITE);
    auto check = db.prepare("PRAGMA integrity_check");
    std::string result;
    while (check.step()) result += check.columnText(0);
    return result;
}

// Owns both ends, with -1 marking a closed one. After a fork each process has its own copies, and
// a reader sees end of file only once every copy of the write end is closed.
struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
    // The exchange stops the destructor from closing the same number again, which could by then
    // belong to another descriptor.
    void closeRead() { ::close(std::exchange(read, -1)); }
    void closeWrite() { ::close(std::exchange(write, -1)); }
};

// One report per returned save: the identifier, and whether an attachment went with it.
constexpr std::size_t reportSize = 17;

// A report goes out only after its saves have returned, so a reported identifier must be in the
// file. A kill between save and report leaves an unreported record, which the parent accepts if it
// is whole. Exit codes 2 and 3 tell an exception from a failed pipe write.
[[noreturn]] void writeUntilKilled(const std::filesystem::path& file, int out) {
    try {
        PersistentVaultStore store(ModelContainer::open(file));
        for (unsigned i = 0;; ++i) {
            std::uint8_t report[reportSize];
            auto id = Uuid::random();
            store.saveLine(lineFor(id));
            // Iterations 0, 5, 10 and so on also save an attachment; this flag follows the 16
            // identifier bytes.
            report[16] = i % 5 == 0;
            if (report[16]) store.saveAttachment(attachmentFor(id));
            std::copy(id.bytes().begin(), id.bytes().end(), report);
            // A pipe write this small is atomic, so a kill can't leave part of a report behind.
            if (::write(out, report, reportSize) != static_cast<ssize_t>(reportSize)) _exit(3);
        }
    } catch (...) {
        _exit(2);
    }
}

// Reads every report until the deadline (or, with none, until the writer's end closes).
void readReports(int in, std::optional<std::chrono::steady_clock::time_point> deadline, Bytes& into) {
    std::uint8_t buffer[4096];
    for (;;) {
        // A poll timeout of -1 waits without limit.
        int wait = -1;
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            // The time left is computed anew on each pass, so a steady stream of reports can't
            // push the deadline back.
            if (left <= 0ms) return;
            wait = static_cast<int>(left.count());
        }
        pollfd p{in, POLLIN, 0};
        if (::poll(&p, 1, wait) <= 0) return;
        auto n = ::read(in, buffer, sizeof buffer);
        if (n <= 0) return;
        // A read may end inside a report, so bytes are only collected here and split by the caller
        // once all have arrived.
        into.insert(into.end(), buffer, buffer + n);
    }
}

TEST(Reliability, AWriterKilledAtAnyMomentLosesNoReturnedSave) {
    TempFolder temp;
    auto file = temp / "tirelo.sqlite";
    std::mt19937 random{std::random_device{}()};
    std::map<Uuid, bool> saved;  // identifier, with an attachment
    // All rounds share one file and `saved` keeps growing, so later kills must not harm records of
    // earlier rounds either.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        Pipe pipe;
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            pipe.closeRead();
            writeUntilKilled(file, pipe.write);
        }
        // Needed for the second readReports below: with this copy open it would never see end of
        // file.
        pipe.closeWrite();
        Bytes reports;
        auto runFor = std::chrono::milliseconds(std::uniform_int_distribution(30, 300)(random));
        // Reading while the child runs keeps the pipe from filling up and stalling the writer.
        readReports(pipe.read, std::chrono::steady_clock::now() + runFor, reports);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer stopped by itself: " << status;
        // Collects reports that were written between the deadline and the kill.
        readReports(pipe.read, std::nullopt, reports);
        ASSERT_EQ(reports.size() % reportSize, 0u);
        for (std::size_t at = 0; at < reports.size(); at += reportSize) {
            std::array<std::uint8_t, 16> id;
            std::copy_n(reports.begin() + at, 16, id.begin());
            saved[Uuid(id)] = reports[at + 16] != 0;
        }

        EXPECT_EQ(integrity(file), "ok");
        PersistentVaultStore store(ModelContainer::open(file));
        std::map<Uuid, StoredLine> lines;
        for (auto& line : store.loadLines()) lines.emplace(line.id, std::move(line));
        // Every record present is whole, the last unreported one included.
        for (const auto& [id, line] : lines) EXPECT_EQ(line, lineFor(id));
        for (const auto& attachment : store.loadAttachments()) {
            auto whole = attachmentFor(attachment.id);
            EXPECT_EQ(store.loadAttachmentContent(attachment.id), whole.contentCiphertext);
            // Listed attachments come without their content, so it is checked separately above and
            // cleared before comparing the rest.
            whole.contentCiphertext.clear();
            EXPECT_EQ(attachment, whole);
        }
        // The loops above check that what is present is whole; this one checks that what was
        // reported is present.
        for (const auto& [id, withAttachment] : saved) {
            EXPECT_TRUE(lines.count(id)) << id;
            if (withAttachment) {
                EXPECT_TRUE(store.loadAttachmentContent(id)) << id;
            }
        }
    }
    EXPECT_GT(saved.size(), 4u) << "the writer hardly wrote anything";
}

// A child that holds the write lock for `hold`, then commits its own line.
pid_t holdTheLock(const std::filesystem::path& file, std::chrono::milliseconds hold, const Uuid& id,
                  Pipe& pipe) {
    // Only the parent returns from here, with the child's pid or -1; the child ends in one of the
    // _exit calls.
    pid_t child = ::fork();
    if (child != 0) return child;
    try {
        sqlite::Connection db(file.string(), SQLITE_OPEN_READWRITE);
        // IMMEDIATE takes the write lock at once, where a plain BEGIN would put it off until the
        // first write.
        db.exec("BEGIN IMMEDIATE");
        auto line = lineFor(id);
        db.prepare("INSERT INTO LineRecord VALUES (?1, ?2, ?3, 0.0, 0.0, 0.0)")
            .bind(1, std::span<const std::uint8_t>(id.bytes()))
            .bind(2, line.witnessCiphertext)
            .bind(3, line.payloadCiphertext)
            .run();
        // Sent inside the open transaction, so once the parent has read this byte the lock is
        // held.
        if (::write(pipe.write, "L", 1) != 1) _exit(3);
        std::this_thread::sleep_for(hold);
        db.exec("COMMIT");
    } catch (...) {
        _exit(2);
    }
    _exit(0);
}

// The second writer waits for the lock as long as its busy timeout allows, then gets a clear
// error; the file stays whole and the store goes on.
TEST(Reliability, ASecondProcessWaitsForTheLockOrGetsABusyError) {
    struct Case {
        const char* name;
        std::chrono::milliseconds hold, timeout;
        bool saves;
    };
    // A 300 ms hold fits well within a 10000 ms timeout, so the save succeeds; a 1000 ms hold
    // outlasts 100 ms, so it fails.
    for (const auto& c : {Case{"waits", 300ms, 10000ms, true}, Case{"gives up", 1000ms, 100ms, false}}) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        auto file = temp / "tirelo.sqlite";
        ModelContainer::open(file);  // created, then closed before the fork
        auto theirs = Uuid::random();
        Pipe pipe;
        pid_t child = holdTheLock(file, c.hold, theirs, pipe);
        ASSERT_GE(child, 0);
        char signal = 0;
        ASSERT_EQ(::read(pipe.read, &signal, 1), 1);

        PersistentVaultStore store(ModelContainer::open(file, c.timeout));
        auto ours = lineFor(Uuid::random());
        auto start = std::chrono::steady_clock::now();
        if (c.saves) {
            store.saveLine(ours);
            // Half the hold, 150 ms, because part of it passes between the child's signal and
            // `start`.
            EXPECT_GE(std::chrono::steady_clock::now() - start, c.hold / 2);
        } else {
            try {
                store.saveLine(ours);
                ADD_FAILURE() << "saved while the lock was held";
            } catch (const sqlite::Error& error) {
                EXPECT_EQ(error.primaryCode(), SQLITE_BUSY) << error.what();
            }
            EXPECT_LT(std::chrono::steady_clock::now() - start, c.hold);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

        // The child has committed and exited, so the same store object can now repeat the save
        // that failed.
        if (!c.saves) store.saveLine(ours);
        std::map<Uuid, StoredLine> lines;
        for (auto& line : store.loadLines()) lines.emplace(line.id, line);
        EXPECT_EQ(lines.size(), 2u);
        EXPECT_TRUE(lines.count(theirs));
        EXPECT_EQ(lines[ours.id], ours);
        EXPECT_EQ(integrity(file), "ok");
    }
}

// Several processes opening a file that does not exist yet: one creates the schema, the others
// wait for it and use it.
TEST(Reliability, ProcessesOpeningANewFileTogetherShareOneSchema) {
    TempFolder temp;
    auto file = temp / "tirelo.sqlite";
    Pipe start, results;
    std::vector<pid_t> children;
    for (int i = 0; i < 4; ++i) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                start.closeWrite();
                char go;
                // End of file needs the parent's and every child's write copy closed, so no child
                // gets past this before all four are forked.
                if (::read(start.read, &go, 1) != 0) _exit(4);  // the parent closes its end
                PersistentVaultStore store(ModelContainer::open(file));
                auto id = Uuid::random();
                store.saveLine(lineFor(id));
                // Atomic at this size, so identifiers from different children don't mix in the
                // shared pipe.
                if (::write(results.write, id.bytes().data(), 16) != 16) _exit(3);
            } catch (...) {
                _exit(2);
            }
            _exit(0);
        }
        children.push_back(child);
    }
    start.closeWrite();
    results.closeWrite();
    // Waiting before reading can't block the children, since their 64 bytes in total fit in the
    // pipe.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    Bytes reports;
    readReports(results.read, std::nullopt, reports);
    ASSERT_EQ(reports.size(), 4u * 16);
    EXPECT_EQ(integrity(file), "ok");
    PersistentVaultStore store(ModelContainer::open(file));
    auto lines = store.loadLines();
    ASSERT_EQ(lines.size(), 4u);
    for (const auto& line : lines) EXPECT_EQ(line, lineFor(line.id));
}

}  // namespace
}  // namespace tirelo::test
