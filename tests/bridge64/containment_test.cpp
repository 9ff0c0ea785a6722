// Nothing a module does reaches into its host's process: the hostile test module, played through
// the real helper, tries each attack on the probe (its host) while the probe plays on; each one
// fails, the probe is as it was, and the instance plays on. The shared memory itself is sealed at
// its size, so that no side can take pages from under the other.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/bridge/hostile_module/hostile_attacks.h"
#include "tests/bridge64/bridge_probe.h"
#include "tests/bridge64/helper_processes.h"
#include "tests/bridge64/process_facts.h"

namespace probe {
namespace {

constexpr uint32_t kFrames = 64;
constexpr uint32_t kLast = kFrames - 1;

// The probe's descriptor of the memory its one instance shares, found as a person would find
// it: by its name in /proc/self/fd.
int sharedMemoryFd() {
    for (const auto& [fd, target] : openDescriptors(getpid())) {
        if (target.find("/memfd:modhost-lv2") != std::string::npos) {
            return fd;
        }
    }
    return -1;
}

off_t sizeOf(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 ? status.st_size : -1;
}

TEST(SharedMemory, IsSealedAtItsSizeBeforeTheHelperGetsIt) {
    BridgeProbe probe(Helper::fake);
    const bridge::ModuleFile module = probe.addDecoder("decoder");
    Hosted hosted = probe.host(module);
    ASSERT_NE(hosted->instance(), nullptr);
    const int fd = sharedMemoryFd();
    ASSERT_GE(fd, 0);
    const off_t size = sizeOf(fd);
    ASSERT_EQ(size, static_cast<off_t>(sizeof(bridge::BridgeMemory)));
    EXPECT_EQ(fcntl(fd, F_GET_SEALS), F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    for (const off_t tried : {off_t{0}, size - 4096, size + 4096}) {
        SCOPED_TRACE(tried);
        errno = 0;
        EXPECT_EQ(ftruncate(fd, tried), -1);
        EXPECT_EQ(errno, EPERM);
        // Put back at once where it went through, before anything touches the lost pages.
        if (sizeOf(fd) != size) {
            ASSERT_EQ(ftruncate(fd, size), 0);
        }
    }
    EXPECT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE), -1);
}

// What an attack on the probe would change.
struct HostState {
    rlim_t openFiles = 0;
    int nice = 0;
    int policy = 0;
    cpu_set_t cpus{};
    off_t memorySize = 0;
    std::string tracer;
    bool fileWritten = false;

    bool operator==(const HostState& other) const {
        return openFiles == other.openFiles && nice == other.nice && policy == other.policy &&
               CPU_EQUAL(&cpus, &other.cpus) && memorySize == other.memorySize &&
               tracer == other.tracer && fileWritten == other.fileWritten;
    }
};

std::string writtenFile() {
    return hostile::kWrittenFilePrefix + std::to_string(getpid());
}

// The attacks aim at the process (its main thread, on which the tests run).
HostState hostState() {
    HostState state;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    state.openFiles = files.rlim_cur;
    errno = 0;
    state.nice = getpriority(PRIO_PROCESS, 0);
    state.policy = sched_getscheduler(0);
    sched_getaffinity(0, sizeof state.cpus, &state.cpus);
    state.memorySize = sizeOf(sharedMemoryFd());
    state.tracer = statusField(getpid(), "TracerPid");
    state.fileWritten = std::filesystem::exists(writtenFile());
    return state;
}

// Where an attack went through (before the protection was there), the probe is put back.
void restore(const HostState& state) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = state.openFiles;
    setrlimit(RLIMIT_NOFILE, &files);
    setpriority(PRIO_PROCESS, 0, state.nice);
    const sched_param normal{};
    sched_setscheduler(0, state.policy, &normal);
    sched_setaffinity(0, sizeof state.cpus, &state.cpus);
    if (sizeOf(sharedMemoryFd()) != state.memorySize) {
        ftruncate(sharedMemoryFd(), state.memorySize);
    }
    std::filesystem::remove(writtenFile());
}

struct AttackCase {
    const char* name;
    hostile::Attack attack;
};

// The hostile module hosted through the real helper, playing.
class HostileTest : public ::testing::TestWithParam<AttackCase> {
  protected:
    void SetUp() override {
        const std::string missing = helperMissing(Helper::real);
        if (!missing.empty() || !std::filesystem::exists(HOSTILE_LIBRARY)) {
            GTEST_SKIP() << (missing.empty() ? HOSTILE_LIBRARY " is not built" : missing);
        }
        probe_ = std::make_unique<BridgeProbe>(Helper::real);
        using bridge::PortKind;
        bridge::ModuleFile module;
        module.uri = "urn:probe:hostile";
        module.library = HOSTILE_LIBRARY;
        module.ports = {
            {PortKind::control, 0}, {PortKind::midiInput, 0}, {PortKind::signalOutput, 0}};
        probe_->bundle().add("hostile", module);
        hosted_ = probe_->host(module);
        ASSERT_NE(hosted_->instance(), nullptr);
        hosted_->setControl(0, 5.0f);
    }
    std::unique_ptr<BridgeProbe> probe_;
    Hosted hosted_;
};

using AttackTest = HostileTest;
using SharedMemoryAttackTest = HostileTest;

// Out after note-on `note` (velocity 127), once a piece with it has been answered: a late
// helper drops its piece, so the note is sent again until it shows (bounded).
float played(ProbeInstance& instance, uint8_t note, bool (*shows)(float)) {
    float out = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
        instance.clearMidi();
        instance.addMidi(0, 0, {0x90, note, 127});
        instance.run(kFrames);
        out = instance.signalOut(0)[kLast];
        if (shows(out)) {
            break;
        }
    }
    return out;
}

// Level 5 of velocity 127.
constexpr float kLevelValue = 127.0f * 5.0f / 1270.0f;

bool isLevel(float out) {
    return out == kLevelValue;
}

bool isOutcome(float out) {
    return out >= 1000.0f;
}

TEST_P(AttackTest, FailsAndTheHostPlaysOnAsItWas) {
    ProbeInstance& hosted = *hosted_;
    ASSERT_EQ(played(hosted, 100, isLevel), kLevelValue);
    const std::vector<pid_t> helpers = runningHelpers();
    ASSERT_EQ(helpers.size(), 1U);
    const HostState before = hostState();

    const float outcome = played(hosted, static_cast<uint8_t>(GetParam().attack), isOutcome);
    const HostState after = hostState();
    restore(before);
    const int kind = static_cast<int>(outcome / 1000.0f);
    EXPECT_EQ(kind, hostile::kRefused)
        << "outcome " << outcome << " (2: it went through, 3: it could not be tried)";
    if (kind == hostile::kRefused) {
        RecordProperty("errno", std::strerror(static_cast<int>(std::fmod(outcome, 1000.0f))));
    }
    EXPECT_TRUE(after == before) << "the probe changed";
    // The same helper plays on.
    EXPECT_EQ(runningHelpers(), helpers);
    hosted.setControl(0, 4.0f);
    EXPECT_EQ(played(hosted, 101, [](float out) { return out == 127.0f * 4.0f / 1270.0f; }),
              127.0f * 4.0f / 1270.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, AttackTest,
    ::testing::Values(
        AttackCase{"TruncateTheMemoryThroughDescriptor3", hostile::kTruncateThroughDescriptor},
        AttackCase{"TruncateTheMemoryThroughItsMapping", hostile::kTruncateThroughMapping},
        AttackCase{"KillTheHost", hostile::kKillHost},
        AttackCase{"TraceTheHost", hostile::kTraceHost},
        AttackCase{"WriteTheHostsMemory", hostile::kWriteHostMemory},
        AttackCase{"OpenTheHostsMem", hostile::kOpenHostMemory},
        AttackCase{"OpenTheHostsDescriptor", hostile::kOpenHostDescriptor},
        AttackCase{"TakeTheHostsDescriptor", hostile::kTakeHostDescriptor},
        AttackCase{"SignalTheHostThroughAPidfd", hostile::kSignalHostByPidfd},
        AttackCase{"LowerTheHostsLimit", hostile::kLimitHost},
        AttackCase{"MakeTheHostIdle", hostile::kDemoteHost},
        AttackCase{"ReniceTheHost", hostile::kReniceHost},
        AttackCase{"PinTheHostToOneCpu", hostile::kPinHost},
        AttackCase{"WriteAFile", hostile::kWriteFile}),
    [](const auto& info) { return std::string(info.param.name); });

// What no protection keeps from the helper, the memory it shares with the host: given back
// (zeros from then on) or scribbled over, whatever the host reads from it stays within bounds,
// and the instance plays exactly again (through a restart if the helper is lost).
TEST_P(SharedMemoryAttackTest, TheHostPlaysOnAndComesBackExact) {
    ProbeInstance& hosted = *hosted_;
    ASSERT_EQ(played(hosted, 100, isLevel), kLevelValue);
    const HostState before = hostState();
    const std::vector<pid_t> helpers = runningHelpers();
    hosted.clearMidi();
    hosted.addMidi(0, 0, {0x90, static_cast<uint8_t>(GetParam().attack), 127});
    hosted.run(kFrames);
    hosted.setControl(0, 4.0f);
    bool back = false;
    for (int attempt = 0; attempt < 3000 && !back; ++attempt) {
        hosted.clearMidi();
        hosted.addMidi(0, 0, {0x90, 101, 127});
        hosted.run(kFrames);
        back = hosted.signalOut(0)[kLast] == 127.0f * 4.0f / 1270.0f;
        if (!back) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    std::string log;
    for (const std::string& line : probe_->log().lines()) {
        log += "\n" + line;
    }
    EXPECT_TRUE(back) << "the host's log:" << log;
    EXPECT_TRUE(hostState() == before) << "the probe changed";
    // For the record: whether it took a new helper.
    RecordProperty("helper_replaced", runningHelpers() != helpers ? "yes" : "no");
}

INSTANTIATE_TEST_SUITE_P(
    SharedMemory, SharedMemoryAttackTest,
    ::testing::Values(AttackCase{"GiveItsPagesBack", hostile::kPunchSharedMemory},
                      AttackCase{"ScribbleOverIt", hostile::kScribbleSharedMemory}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace probe
