// A host that ignores SIGCHLD, or reaps every child itself, frees a helper's pid the moment the
// helper ends, and another process may get that pid. The plug-in holds each helper by its pidfd,
// so its cleanup never signals the process that got the pid.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "tests/bridge64/bridge_probe.h"
#include "tests/bridge64/helper_processes.h"

namespace probe {
namespace {

// clone3's record (linux/sched.h), up to set_tid_size.
struct CloneArguments {
    uint64_t flags;
    uint64_t pidfd;
    uint64_t childTid;
    uint64_t parentTid;
    uint64_t exitSignal;
    uint64_t stack;
    uint64_t stackSize;
    uint64_t tls;
    uint64_t setTid;
    uint64_t setTidSize;
};
constexpr uint64_t kClonePidfd = 0x00001000;

// A child of this process with pid `wanted` (clone3's set_tid, which needs root), waiting for
// good; -1 when the pid cannot be had. Its pidfd in `pidfd`.
pid_t processWithPid(pid_t wanted, int* pidfd) {
    CloneArguments arguments{};
    arguments.flags = kClonePidfd;
    arguments.pidfd = reinterpret_cast<uint64_t>(pidfd);
    arguments.exitSignal = SIGCHLD;
    arguments.setTid = reinterpret_cast<uint64_t>(&wanted);
    arguments.setTidSize = 1;
    const long made = syscall(SYS_clone3, &arguments, sizeof arguments);
    if (made == 0) {
        for (;;) {
            pause();
        }
    }
    return made > 0 ? static_cast<pid_t>(made) : -1;
}

bool ended(int pidfd) {
    pollfd exit{pidfd, POLLIN, 0};
    return poll(&exit, 1, 0) > 0;
}

enum class Reaping { ignoresSigchld, reapsItsChildren };

class HelperReapingTest : public ::testing::TestWithParam<Reaping> {};

TEST_P(HelperReapingTest, CleanupNeverSignalsTheProcessThatGotTheHelpersPid) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "making a process of a given pid needs root";
    }
    struct sigaction before {};
    if (GetParam() == Reaping::ignoresSigchld) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGCHLD, &ignore, &before);
    }
    BridgeProbe probe(Helper::fake);
    const bridge::ModuleFile module = probe.addDecoder("decoder");
    Hosted hosted = probe.host(module);
    ASSERT_NE(hosted->instance(), nullptr);
    const std::vector<pid_t> helpers = runningHelpers();
    ASSERT_EQ(helpers.size(), 1U);
    const pid_t helper = helpers[0];

    // The helper ends, and its pid is free at once: reaped by the kernel for a host that
    // ignores SIGCHLD, by the host itself otherwise.
    const int helperFd = static_cast<int>(syscall(SYS_pidfd_open, helper, 0));
    ASSERT_GE(helperFd, 0);
    ASSERT_EQ(syscall(SYS_pidfd_send_signal, helperFd, SIGKILL, nullptr, 0), 0);
    siginfo_t reaped{};
    waitid(P_PIDFD, static_cast<id_t>(helperFd), &reaped, WEXITED);
    close(helperFd);
    int decoyFd = -1;
    pid_t decoy = -1;
    for (int attempt = 0; attempt < 1000 && decoy < 0; ++attempt) {
        decoy = processWithPid(helper, &decoyFd);
        if (decoy < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    if (decoy < 0) {
        // Another process has the pid: cleanup is not run, lest a plug-in without the pidfd
        // kill it.
        hosted.instance.release();
        GTEST_SKIP() << "pid " << helper << " was taken by another process";
    }

    hosted.instance.reset();
    EXPECT_FALSE(ended(decoyFd)) << "cleanup killed pid " << decoy << ", no longer its helper";
    syscall(SYS_pidfd_send_signal, decoyFd, SIGKILL, nullptr, 0);
    waitid(P_PIDFD, static_cast<id_t>(decoyFd), &reaped, WEXITED);
    close(decoyFd);
    if (GetParam() == Reaping::ignoresSigchld) {
        sigaction(SIGCHLD, &before, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, HelperReapingTest,
                         ::testing::Values(Reaping::ignoresSigchld, Reaping::reapsItsChildren),
                         [](const auto& info) {
                             return std::string(info.param == Reaping::ignoresSigchld
                                                    ? "IgnoresSigchld"
                                                    : "ReapsItsChildren");
                         });

}  // namespace
}  // namespace probe
