#pragma once

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Memory measures that must not see what earlier benchmarks built or freed: a forked child
// inherits the parent's heap (its live objects count in its resident set, and its freed pages
// are reused without showing), so the measure runs in this program started again, fresh, with
// only `--fresh-job=<name>`. The job prints its numbers, one a line.
namespace tirelo::bench {

using FreshJob = std::function<std::vector<double>()>;

// At the top of main, before anything is built: when started for a job, runs it and gives true.
inline bool runFreshJob(int argc, char** argv, const std::map<std::string, FreshJob>& jobs) {
    const std::string flag = "--fresh-job=";
    if (argc != 2 || std::string(argv[1]).rfind(flag, 0) != 0) return false;
    const auto job = jobs.find(std::string(argv[1]).substr(flag.size()));
    if (job == jobs.end()) return true;
    for (double value : job->second()) std::printf("%.17g\n", value);
    std::fflush(stdout);
    return true;
}

// The numbers of `job`, run in a fresh process; empty when it could not run.
inline std::vector<double> inFreshProcess(const std::string& job) {
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {};
    self[length] = '\0';
    const std::string command = "'" + std::string(self) + "' --fresh-job=" + job;
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) return {};
    std::vector<double> values;
    double value = 0;
    while (std::fscanf(child, "%lf", &value) == 1) values.push_back(value);
    if (::pclose(child) != 0) return {};
    return values;
}

}  // namespace tirelo::bench
