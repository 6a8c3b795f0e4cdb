#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "Tirelo/shell/SingleInstance.h"
#include "tests/app/hardening/ChildProcess.h"
#include "tests/support/EventLoopWait.h"

namespace tirelo::test {
namespace {

// The forms a secret could be printed in: as given, and a code without its separators.
std::vector<std::string> formsOf(const std::string& secret) {
    std::vector<std::string> forms{secret};
    std::string bare;
    for (char c : secret)
        if (c != ' ' && c != '-') bare += c;
    if (bare != secret) forms.push_back(bare);
    return forms;
}

// The program's output, whole, holds none of the secrets.
void expectNoSecretIn(const std::string& what, const std::string& text,
                      const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets)
        for (const std::string& form : formsOf(secret))
            EXPECT_EQ(text.find(form), std::string::npos) << what << " shows a secret";
}

// Only on the private bus that private-bus.sh starts; never on the user's own.
class ProgramOutputBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet("TIRELO_PRIVATE_BUS"))
            GTEST_SKIP() << "needs the private bus of private-bus.sh";
        home = std::filesystem::temp_directory_path() / ("tirelo-output-" + std::to_string(::getpid()));
        std::filesystem::remove_all(home);
        for (const char* sub : {"data", "config", "runtime"}) std::filesystem::create_directories(home / sub);
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    }
    void TearDown() override {
        std::error_code ignored;
        if (!home.empty()) std::filesystem::remove_all(home, ignored);
    }

    // Headless, its folders here, on the private bus.
    std::unique_ptr<ChildProcess> launch(const std::string& program, const std::vector<std::string>& args,
                                         const std::string& name) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<ChildProcess>(
            argv,
            std::map<std::string, std::string>{{"QT_QPA_PLATFORM", "offscreen"},
                                               {"XDG_DATA_HOME", (home / "data").string()},
                                               {"XDG_CONFIG_HOME", (home / "config").string()},
                                               {"XDG_RUNTIME_DIR", (home / "runtime").string()}},
            home / (name + ".out"), home / (name + ".err"));
    }
    std::string output(const std::string& name) const {
        return fileText(home / (name + ".out")) + fileText(home / (name + ".err"));
    }

    std::filesystem::path home;
};

TEST_F(ProgramOutputBusTest, NoSecretOnStandardOutputOrErrorThroughAWholeSession) {
    // Creation on the first-run page, three entries and a file, a lock, a wrong and a right
    // password, a new password, quit.
    std::vector<std::string> secrets;
    {
        auto journey = launch(TIRELO_HARDENING_CHILD, {"journey"}, "journey");
        ASSERT_TRUE(journey->started());
        EXPECT_EQ(journey->nextLine(20000), "hardened 0 0 0");
        bool done = false;
        while (auto line = journey->nextLine(60000)) {
            if (line->rfind("secret ", 0) == 0) secrets.push_back(line->substr(7));
            if (*line == "done") done = true;
            ASSERT_NE(line->rfind("failed", 0), 0u) << *line << "\n" << output("journey");
        }
        ASSERT_TRUE(done) << output("journey");
        const int status = journey->wait(30000);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << output("journey");
    }
    // The password, the recovery code, three entry passwords, a file, a mistyped and a new
    // password.
    ASSERT_EQ(secrets.size(), 8u);
    expectNoSecretIn("the program driven through a session", output("journey"), secrets);

    // The shipped binary over that vault, until a termination signal.
    auto program = launch(TIRELO_PROGRAM, {}, "program");
    ASSERT_TRUE(program->started());
    auto* bus = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(waitUntil([&] {
        return bus && bus->isServiceRegistered(QString::fromLatin1(SingleInstance::serviceName)).value();
    })) << output("program");
    // Answered from its event loop: the program is up, its signal handling in place.
    ASSERT_TRUE(SingleInstance::askRunningInstance(QDBusConnection::sessionBus())) << output("program");
    const std::string limits = fileText("/proc/" + std::to_string(program->pid()) + "/limits");
    EXPECT_NE(limits.find("Max core file size        0                    0"), std::string::npos) << limits;
    // A process that is not dumpable has its /proc entries owned by root: telling only for a user.
    if (::getuid() != 0) {
        struct stat entry {};
        ASSERT_EQ(::stat(("/proc/" + std::to_string(program->pid())).c_str(), &entry), 0);
        EXPECT_EQ(entry.st_uid, 0u);
    }
    program->kill(SIGTERM);
    const int status = program->wait(20000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output("program");
    expectNoSecretIn("the shipped program", output("program"), secrets);
}

}  // namespace
}  // namespace tirelo::test
