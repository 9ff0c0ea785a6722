// What a helper starts with and holds: only its own descriptors (none of those the host left
// without close-on-exec), a trimmed environment, a session of its own; it ends with its host
// process even when the host forked without exec; and it locks what a period needs, within the
// usual 8 MB limit, also as a user who is not root.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "tests/bridge64/bridge_probe.h"
#include "tests/bridge64/helper_processes.h"
#include "tests/bridge64/process_facts.h"

extern char** environ;

namespace probe {
namespace {

namespace fs = std::filesystem;

// Long enough for a loaded machine; it only keeps a broken run from hanging.
constexpr auto kWait = std::chrono::seconds(30);

template <typename Condition>
bool eventually(Condition condition) {
    const auto until = std::chrono::steady_clock::now() + kWait;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class WhatAHelperHolds : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string missing = helperMissing(Helper::real);
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
    }
};

TEST_F(WhatAHelperHolds, OnlyItsOwnDescriptorsEnvironmentAndSession) {
    BridgeProbe probe(Helper::real);
    const bridge::ModuleFile module = probe.addDecoder("decoder");
    // What a careless host leaves a child: a descriptor without close-on-exec, and variables
    // for programs of its own.
    const int leaked = open("/dev/zero", O_RDONLY);
    ASSERT_GE(leaked, 0);
    const std::map<std::string, std::string> variables = {
        {"LD_PRELOAD", "/nowhere/lib64-preloaded.so"},
        {"MODHOST_PROBE_SECRET", "1"},
        {"LANG", "C.UTF-8"}};
    std::map<std::string, std::string> before;
    for (const auto& [name, value] : variables) {
        if (const char* old = std::getenv(name.c_str())) {
            before[name] = old;
        }
        setenv(name.c_str(), value.c_str(), 1);
    }
    Hosted hosted = probe.host(module);
    for (const auto& [name, value] : variables) {
        if (before.count(name) != 0) {
            setenv(name.c_str(), before[name].c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    close(leaked);
    ASSERT_NE(hosted->instance(), nullptr);
    const std::vector<pid_t> helpers = runningHelpers();
    ASSERT_EQ(helpers.size(), 1U);
    const pid_t helper = helpers[0];

    std::map<int, std::string> descriptors = openDescriptors(helper);
    std::string kept;
    for (const auto& [fd, target] : descriptors) {
        kept += std::to_string(fd) + " " + target + "; ";
    }
    ASSERT_EQ(descriptors.size(), 5U) << kept;
    EXPECT_EQ(descriptors.count(1) + descriptors.count(2), 2U) << kept;
    EXPECT_EQ(descriptors[0], "/dev/null") << kept;
    EXPECT_EQ(descriptors[4].rfind("pipe:", 0), 0U) << kept;
    EXPECT_EQ(descriptors[5], "anon_inode:[pidfd]") << kept;

    const std::vector<std::string> environment = environmentOf(helper);
    for (const std::string& entry : environment) {
        EXPECT_NE(entry.rfind("LD_PRELOAD=", 0), 0U);
        EXPECT_NE(entry.rfind("MODHOST_PROBE_SECRET=", 0), 0U);
    }
    EXPECT_NE(std::find(environment.begin(), environment.end(), "LANG=C.UTF-8"), environment.end());

    // A session and process group of its own: a terminal's Ctrl-C goes to the host's group.
    EXPECT_EQ(getsid(helper), helper);
    EXPECT_EQ(getpgid(helper), helper);
    EXPECT_NE(getpgid(helper), getpgrp());
}

// A host of the plug-in in a process of its own (bridge64_child_host), its output's lines by
// their first word.
struct ChildRun {
    pid_t pid = -1;
    int status = -1;
    std::map<std::string, std::string> lines;
};

// Runs `prefix` + the child host with `arguments` until it has printed each of `awaited` (or
// ended), then waits for it to end.
ChildRun runChildHost(const std::vector<std::string>& prefix,
                      const std::vector<std::string>& arguments,
                      const std::vector<std::string>& awaited) {
    std::vector<std::string> words = prefix;
    words.push_back(CHILD_HOST);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    int out[2];
    ChildRun run;
    if (pipe2(out, O_CLOEXEC) != 0) {
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int failed = posix_spawn(&run.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (failed != 0) {
        close(out[0]);
        run.pid = -1;
        return run;
    }
    std::string text;
    const auto until = std::chrono::steady_clock::now() + kWait;
    const auto allThere = [&] {
        for (const std::string& word : awaited) {
            if (run.lines.count(word) == 0) {
                return false;
            }
        }
        return true;
    };
    while (!allThere() && std::chrono::steady_clock::now() < until) {
        pollfd ready{out[0], POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) {
            continue;
        }
        char bytes[256];
        const ssize_t got = read(out[0], bytes, sizeof bytes);
        if (got <= 0) {
            break;
        }
        text.append(bytes, static_cast<size_t>(got));
        for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n')) {
            const std::string line = text.substr(0, end);
            text.erase(0, end + 1);
            const size_t space = line.find(' ');
            run.lines[line.substr(0, space)] =
                space == std::string::npos ? "" : line.substr(space + 1);
        }
    }
    close(out[0]);
    if (!allThere()) {
        kill(run.pid, SIGKILL);
    }
    waitpid(run.pid, &run.status, 0);
    return run;
}

pid_t pidOf(const ChildRun& run, const std::string& word) {
    const auto line = run.lines.find(word);
    return line == run.lines.end() ? -1 : static_cast<pid_t>(std::atoi(line->second.c_str()));
}

// The helper's pipe lives on in the host's fork; the host process is gone all the same.
TEST_F(WhatAHelperHolds, NoLifePastItsHostEvenWhenTheHostForkedWithoutExec) {
    // The helper and the fork, orphaned, come to this process, which reaps them.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    BridgeProbe probe(Helper::real);
    probe.addDecoder("decoder");
    const ChildRun run =
        runChildHost({}, {probe.bundle().path(), "decoder", "fork"}, {"helper", "holder"});
    const pid_t helper = pidOf(run, "helper");
    const pid_t holder = pidOf(run, "holder");
    ASSERT_GT(helper, 0);
    ASSERT_GT(holder, 0);
    const int holderFd = static_cast<int>(syscall(SYS_pidfd_open, holder, 0));
    const int helperFd = static_cast<int>(syscall(SYS_pidfd_open, helper, 0));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);

    EXPECT_TRUE(eventually([&] { return !alive(helper); }))
        << "the helper outlived its host, whose fork holds the pipe";
    for (const int fd : {helperFd, holderFd}) {
        if (fd >= 0) {
            syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
            siginfo_t ended{};
            waitid(P_PIDFD, static_cast<id_t>(fd), &ended, WEXITED);
            close(fd);
        }
    }
}

// As root, and as nobody under the usual 8 MB limit: the helper's locks all hold, and they stay
// within that limit.
TEST_F(WhatAHelperHolds, LocksOnlyWhatAPeriodNeedsWithinTheUsualLimit) {
    if (geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "needs root and setpriv to run the host as nobody";
    }
    BridgeProbe probe(Helper::real);
    probe.addDecoder("decoder");
    // Readable and runnable by nobody.
    fs::permissions(probe.bundle().path(), fs::perms::owner_all | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read |
                                               fs::perms::others_exec);
    fs::permissions(probe.bundle().path() + "/modhost-lv2-helper",
                    fs::perms::group_exec | fs::perms::others_exec | fs::perms::others_read,
                    fs::perm_options::add);
    constexpr long kUsualLimit = 8192;  // kB
    struct User {
        const char* name;
        std::vector<std::string> prefix;
        std::vector<std::string> limit;
    };
    const User users[] = {
        {"root", {}, {}},
        {"nobody",
         {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"},
         {std::to_string(kUsualLimit * 1024)}},
    };
    for (const User& user : users) {
        SCOPED_TRACE(user.name);
        std::vector<std::string> arguments = {probe.bundle().path(), "decoder", "report"};
        arguments.insert(arguments.end(), user.limit.begin(), user.limit.end());
        const ChildRun run = runChildHost(user.prefix, arguments, {"vmlck"});
        ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
        EXPECT_EQ(run.lines.at("memoryLocked"), "1");
        const long locked = std::atol(run.lines.at("vmlck").c_str());
        EXPECT_GT(locked, 0);
        EXPECT_LE(locked, kUsualLimit);
        RecordProperty(std::string("vmlck_kB_") + user.name, std::to_string(locked));
    }
}

}  // namespace
}  // namespace probe
