#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace tirelo::test {

// The report channel of a child program: its file descriptor 3.
inline constexpr int reportFd = 3;

// A program started apart, its standard output and error in files, its reports on a pipe.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& extraEnv,
                 const std::filesystem::path& output, const std::filesystem::path& errors) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            if (!extraEnv.contains(entry.substr(0, entry.find('=')))) env.push_back(entry);
        }
        for (const auto& [name, value] : extraEnv) env.push_back(name + "=" + value);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], reportFd);
        // Anything the child leaves behind (a core file) stays in the folder of its output.
        posix_spawn_file_actions_addchdir_np(&actions, output.parent_path().c_str());
        if (::posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        report_ = pipeFds[0];
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        if (report_ >= 0) ::close(report_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The next whole report line, or nothing once `ms` pass or the channel closes.
    std::optional<std::string> nextLine(int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            if (closed_) return std::nullopt;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{report_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::read(report_, chunk, sizeof chunk);
            if (n <= 0) {
                closed_ = true;  // a line cut short by the end is no report
            } else {
                buffer_.append(chunk, static_cast<std::size_t>(n));
            }
        }
    }

    // The status from waitpid, once the child has ended.
    int wait() {
        if (pid_ <= 0) return status_;
        while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status_;
    }
    // The same, killing the child should it still run after `ms`.
    int wait(int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            const pid_t ended = ::waitpid(pid_, &status_, WNOHANG);
            if (ended == pid_) {
                pid_ = -1;
                return status_;
            }
            ::usleep(10000);
        }
        kill(SIGKILL);
        return wait();
    }
    void kill(int signal) {
        if (pid_ > 0) ::kill(pid_, signal);
    }

private:
    pid_t pid_ = -1;
    int report_ = -1;
    int status_ = -1;
    std::string buffer_;
    bool closed_ = false;
};

// What PRAGMA integrity_check says of the database in `file` ("ok" when sound).
inline std::string integrityOf(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        result = "cannot check";
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK) {
            result.clear();
            while (sqlite3_step(statement) == SQLITE_ROW)
                result += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return result;
}

inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The content of a test attachment, from its seed and size.
inline std::vector<std::uint8_t> attachmentBytes(std::uint32_t seed, std::size_t size) {
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
    return bytes;
}

// The flags of the mapping that holds `address` ("rd wr mr mw me ac lo dd ..."), from
// /proc/self/smaps: "lo" is locked, "dd" is left out of core dumps.
inline std::vector<std::string> mappingFlags(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx", &start, &end) == 2) {
            inside = at >= start && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            std::istringstream in(line.substr(8));
            std::vector<std::string> flags;
            for (std::string f; in >> f;) flags.push_back(f);
            return flags;
        }
    }
    return {};
}

inline bool hasFlag(const std::vector<std::string>& flags, const std::string& flag) {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// Words of a report line.
inline std::vector<std::string> wordsOf(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

}  // namespace tirelo::test
