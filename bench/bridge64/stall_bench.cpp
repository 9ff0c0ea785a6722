// The bridge when its helpers misbehave, as a host sees it (docs/benchmarks.md, "When helpers
// stall"): COUNT instances of a bundle's plug-in run one after the other on one paced thread, a
// period every FRAMES / RATE, all sharing one LV2 worker thread (as a host with one worker for
// its plug-ins), and then
//   --mode stall  every helper is stopped at once for --stall-ms, then let go: the longest host
//                 period (all instances' run() together), the pieces the plug-in gave up on, the
//                 helpers replaced, and the MIDI messages that went in and came out;
//   --mode kill   every helper is killed at once: how long until the last instance plays again;
//   --mode cpu    nothing goes wrong for --seconds: the CPU time the helpers used.
//     bridge_stall_bench --bundle DIR --uri URI [--mode stall|kill|cpu] [--count N]
//                        [--frames F,F,...] [--rate R] [--stall-ms MS] [--periods P]
//                        [--seconds S] [--driver-priority P]
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bridge/latency_stats.h"
#include "bench/bridge64/pacing.h"
#include "bench/bridge64/plugin_instance.h"
#include "bench/bridge64/shared_worker.h"

namespace bridgebench {
namespace {

// What the command line sets; an option that is not given keeps the default here.
struct Options {
    std::string bundle;
    std::string uri;
    std::string mode = "stall";
    int count = 1;
    std::vector<uint32_t> frames = {64};
    double rate = 48000.0;
    int stallMs = 20;
    int periods = 400;
    int seconds = 20;
    int driverPriority = 10;
};

// Takes the arguments as pairs of option and value, so argc must be odd: the program's name plus
// the pairs. The loop passes over a last option without its value, and the parity test after it
// then refuses the line. The mode's name is not checked here.
bool parse(int argc, char** argv, Options* options, std::string* error) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--bundle") {
            options->bundle = value;
        } else if (option == "--uri") {
            options->uri = value;
        } else if (option == "--mode") {
            options->mode = value;
        } else if (option == "--count") {
            options->count = std::atoi(value.c_str());
        } else if (option == "--frames") {
            // The list replaces the default instead of adding to it. "64,128" gives two entries:
            // stall prints a row for each, while killAll and cpu use the first.
            options->frames.clear();
            std::stringstream list(value);
            for (std::string item; std::getline(list, item, ',');) {
                options->frames.push_back(static_cast<uint32_t>(std::atoi(item.c_str())));
            }
        } else if (option == "--rate") {
            options->rate = std::atof(value.c_str());
        } else if (option == "--stall-ms") {
            options->stallMs = std::atoi(value.c_str());
        } else if (option == "--periods") {
            options->periods = std::atoi(value.c_str());
        } else if (option == "--seconds") {
            options->seconds = std::atoi(value.c_str());
        } else if (option == "--driver-priority") {
            options->driverPriority = std::atoi(value.c_str());
        } else {
            *error = "unknown option " + option;
            return false;
        }
    }
    if (argc % 2 != 1 || options->bundle.empty() || options->uri.empty() || options->count < 1) {
        *error = "usage: bridge_stall_bench --bundle DIR --uri URI [--mode stall|kill|cpu] ...";
        return false;
    }
    return true;
}

// This process's children that run the helper.
std::vector<pid_t> helpers() {
    // The kernel lists a child under the thread that started it, so the children file of each
    // thread of this process has to be read.
    std::vector<pid_t> found;
    const std::string tasks = "/proc/" + std::to_string(getpid()) + "/task/";
    if (DIR* dir = opendir(tasks.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            std::ifstream list(tasks + entry->d_name + "/children");
            for (pid_t pid = 0; list >> pid;) {
                std::string name;
                std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
                // The kernel cuts comm to 15 characters, so the name to look for is cut the same
                // way: "modhost-lv2-hel".
                if (name == std::string("modhost-lv2-helper").substr(0, 15)) {
                    found.push_back(pid);
                }
            }
        }
        closedir(dir);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The header word the plug-in counts its missed pieces in, of the memory `helper` has mapped:
// this process's memfd of that inode.
uint32_t missedPieces(pid_t helper) {
    // The helper's maps give the inode of the first memfd it has mapped, and the search ends
    // there. The same inode among this process's own descriptors is the memory both share. The
    // result is 0 when the helper is gone or no descriptor matches.
    std::ifstream maps("/proc/" + std::to_string(helper) + "/maps");
    unsigned long inode = 0;
    for (std::string line; std::getline(maps, line) && inode == 0;) {
        if (line.find("/memfd:") != std::string::npos) {
            std::istringstream words(line);
            std::string range, perms, offset, device;
            words >> range >> perms >> offset >> device >> inode;
        }
    }
    uint32_t missed = 0;
    DIR* dir = inode != 0 ? opendir("/proc/self/fd") : nullptr;
    while (const dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        struct stat file {};
        // stat follows the link in /proc/self/fd to the open file, so st_ino is the memfd's inode
        // and not the link's.
        if (entry->d_name[0] != '.' && stat(path.c_str(), &file) == 0 && file.st_ino == inode) {
            // A descriptor of its own and a read at a fixed offset leave the file position of the
            // plug-in's descriptor alone. A short read counts as 0.
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0 && pread(fd, &missed, sizeof missed,
                                 offsetof(bridge::BridgeHeader, missedPieces)) != sizeof missed) {
                missed = 0;
            }
            if (fd >= 0) {
                close(fd);
            }
            break;
        }
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    return missed;
}

// user + system CPU time of a process, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(in, text);
    // The command name stands in parentheses and may itself hold spaces or a ')', so the split
    // starts after the last ')'. The 2 skips it and the space, which makes the first word read
    // field 3.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int k = 3; k <= 15 && rest >> field; ++k) {
        if (k == 14) {
            utime = std::strtoull(field.c_str(), nullptr, 10);
        } else if (k == 15) {
            stime = std::strtoull(field.c_str(), nullptr, 10);
        }
    }
    // Both counts are in clock ticks: at 100 ticks a second, 150 user and 50 system ticks make 2.0
    // seconds.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The decoder's "Volts Combined" after `note`: its word times 0.1f.
float combinedOf(const Note& note) {
    // The first byte is the lowest: 0x90, 0x3C, 0x64 make 0x643C90, or 6569104, which gives about
    // 656910.4. The product is formed in double and rounded to float once; killAll compares the
    // result for equality, so the rounding matters.
    const uint32_t word =
        uint32_t{note.bytes[0]} | uint32_t{note.bytes[1]} << 8 | uint32_t{note.bytes[2]} << 16;
    return static_cast<float>(static_cast<double>(word) * static_cast<double>(0.1F));
}

// The instances of one run and the worker they share. instances[i] belongs to the worker's place
// clients[i], so both lists must grow together.
struct Host {
    SharedWorker worker;
    std::vector<std::unique_ptr<PluginInstance>> instances;
    std::vector<size_t> clients;

    bool load(const Options& options, uint32_t frames) {
        for (int i = 0; i < options.count; ++i) {
            // The place comes first because instantiate needs its feature; attach can follow only
            // when the descriptor and the handle are known.
            const size_t client = worker.addClient();
            std::string error;
            // The block length is the period's frames, the first two control ports get 1 and 0,
            // and the load plays one note a period.
            auto instance = PluginInstance::load(options.bundle, options.uri, options.rate,
                                                 static_cast<int32_t>(frames), {1.0F, 0.0F}, 1,
                                                 &error, worker.feature(client));
            if (instance == nullptr) {
                std::fprintf(stderr, "bridge_stall_bench: %s\n", error.c_str());
                return false;
            }
            worker.attach(client, instance->descriptor(), instance->handle());
            instances.push_back(std::move(instance));
            clients.push_back(client);
        }
        return true;
    }
    // One host period: every instance's run and its worker responses; its nanoseconds.
    int64_t period(uint32_t frames) {
        // The clock spans the whole loop, so it also counts the writing of the notes, which
        // timedRun leaves out of its own time, and the worker responses.
        const int64_t begin = nowNanoseconds();
        for (size_t i = 0; i < instances.size(); ++i) {
            instances[i]->timedRun(frames);
            worker.deliver(clients[i]);
        }
        return nowNanoseconds() - begin;
    }
    // The instances hold features that point into worker, so they have to go while it still
    // exists.
    ~Host() { instances.clear(); }
};

double micro(int64_t nanoseconds) {
    return static_cast<double>(nanoseconds) / 1000.0;
}

int stall(const Options& options) {
    std::printf(
        "| frames | instances | period us | budget us | median period us | longest "
        "before us | longest stalled us | stalled / budget | longest after us | pieces "
        "missed | helpers replaced | MIDI in | MIDI out |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const uint32_t frames : options.frames) {
        // A new host for each size, because the block length is fixed when an instance is loaded.
        Host host;
        if (!host.load(options, frames)) {
            return 1;
        }
        const std::vector<pid_t> before = helpers();
        // Nanoseconds from one period to the next: 64 frames at 48000 Hz give 1333333.
        const int64_t gap = static_cast<int64_t>(frames * 1e9 / options.rate);
        Pacer pacer(gap);
        takeRealtime(options.driverPriority);
        // These periods warm up the instances and the helpers and enter none of the figures.
        for (int p = 0; p < 100; ++p) {
            pacer.wait();
            host.period(frames);
        }
        // The counters run from the helper's start, so what they hold after the warm-up is taken
        // off the final sum.
        uint32_t missedBefore = 0;
        for (const pid_t helper : before) {
            missedBefore += missedPieces(helper);
        }
        std::atomic<bool> stopped{false};
        std::atomic<bool> resumed{false};
        std::thread stopper;
        // The periods before the stall, those that began while the helpers were stopped, and
        // those after.
        int64_t longest[3] = {};
        std::vector<int64_t> all;
        uint64_t in = 0;
        uint64_t out = 0;
        for (int p = 0; p < options.periods; ++p) {
            pacer.wait();
            if (p == 20) {
                for (const pid_t helper : before) {
                    kill(helper, SIGSTOP);
                }
                stopped = true;
                // Another thread lets the helpers go, since this one must keep its periods running
                // through the stall.
                stopper = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(options.stallMs));
                    // Periods from here on are the recovery's, not the stall's.
                    resumed = true;
                    for (const pid_t helper : before) {
                        kill(helper, SIGCONT);
                    }
                });
            }
            // Chosen before the run, so a period that begins in the stall and ends after it still
            // counts as stalled. With 20 ms and periods of 1.33 ms, about 15 periods fall due in
            // the stall.
            const int part = !stopped ? 0 : !resumed ? 1 : 2;
            const int64_t took = host.period(frames);
            longest[part] = std::max(longest[part], took);
            all.push_back(took);
            for (const auto& instance : host.instances) {
                in += 1;  // one note a period on the first MIDI input
                out += instance->midiOutCount();
            }
        }
        leaveRealtime();
        // After the join every helper of the list has been sent SIGCONT, and the thread no longer
        // uses the flags and the list it holds by reference.
        stopper.join();
        const std::vector<pid_t> after = helpers();
        uint32_t missed = 0;
        int replaced = 0;
        for (const pid_t helper : before) {
            // A helper that is no longer among the children counts as replaced, and its counter is
            // not read.
            if (std::find(after.begin(), after.end(), helper) == after.end()) {
                ++replaced;
            } else {
                missed += missedPieces(helper);
            }
        }
        const LatencyStats stats = latencyStats(&all);
        // The budget is half a period: 64 frames at 48000 Hz give a period of 1333 us and a budget
        // of 667 us. A ratio above 1 means that the longest stalled period overran that half.
        std::printf(
            "| %u | %d | %.0f | %.0f | %.0f | %.0f | %.0f | %.2f | %.0f | %u | %d | %llu | "
            "%llu |\n",
            frames, options.count, micro(gap), micro(gap / 2), micro(stats.median),
            micro(longest[0]), micro(longest[1]),
            static_cast<double>(longest[1]) / static_cast<double>(gap / 2), micro(longest[2]),
            missed - missedBefore, replaced, static_cast<unsigned long long>(in),
            static_cast<unsigned long long>(out));
    }
    return 0;
}

// Kills the helpers after the warm-up, then keeps the periods going until each instance decodes
// again or 30 seconds have passed. Only the first block size is used.
int killAll(const Options& options) {
    const uint32_t frames = options.frames.front();
    Host host;
    if (!host.load(options, frames)) {
        return 1;
    }
    const std::vector<pid_t> before = helpers();
    const int64_t gap = static_cast<int64_t>(frames * 1e9 / options.rate);
    Pacer pacer(gap);
    takeRealtime(options.driverPriority);
    for (int p = 0; p < 100; ++p) {
        pacer.wait();
        host.period(frames);
    }
    const int64_t killed = nowNanoseconds();
    for (const pid_t helper : before) {
        kill(helper, SIGKILL);
    }
    // Nanoseconds from the kill to each instance's return; 0 marks one that is still silent.
    std::vector<int64_t> back(host.instances.size(), 0);
    int64_t longest = 0;
    const int64_t limit = killed + 30 * 1000000000LL;
    size_t waiting = back.size();
    while (waiting > 0 && nowNanoseconds() < limit) {
        pacer.wait();
        longest = std::max(longest, host.period(frames));
        for (size_t i = 0; i < host.instances.size(); ++i) {
            const PluginInstance& instance = *host.instances[i];
            // An instance is back when the last sample of its first signal output is the value of
            // the note it was just given. The test for 0 keeps the first return and counts it
            // once.
            if (back[i] == 0 && instance.lastSample(0, frames) == combinedOf(instance.lastNote())) {
                // Read after the whole host period, so it includes the runs of the other instances
                // and is no finer than one period.
                back[i] = nowNanoseconds() - killed;
                --waiting;
            }
        }
    }
    leaveRealtime();
    std::vector<int64_t> times = back;
    std::sort(times.begin(), times.end());
    std::printf(
        "| instances | frames | first back ms | median ms | last back ms | still "
        "silent | longest period us |\n|---:|---:|---:|---:|---:|---:|---:|\n");
    // micro gives microseconds, and the further 1000 makes milliseconds. With an even count the
    // median is the upper of the two middle times: index 32 of 64.
    std::printf("| %d | %u | %.1f | %.1f | %.1f | %zu | %.0f |\n", options.count, frames,
                micro(times.front()) / 1000.0, micro(times[times.size() / 2]) / 1000.0,
                micro(times.back()) / 1000.0, waiting, micro(longest));
    return 0;
}

// Measures the helpers' CPU time as a difference over the timed stretch, for the first block size
// only.
int cpu(const Options& options) {
    const uint32_t frames = options.frames.front();
    Host host;
    if (!host.load(options, frames)) {
        return 1;
    }
    const std::vector<pid_t> running = helpers();
    const int64_t gap = static_cast<int64_t>(frames * 1e9 / options.rate);
    Pacer pacer(gap);
    takeRealtime(options.driverPriority);
    for (int p = 0; p < 100; ++p) {
        pacer.wait();
        host.period(frames);
    }
    // Read after the warm-up, so the helpers' start and first pieces are not charged to the
    // result.
    double before = 0;
    for (const pid_t helper : running) {
        before += cpuSeconds(helper);
    }
    const int64_t start = nowNanoseconds();
    std::vector<int64_t> runs;
    // The long long constant makes the product 64 bits wide; 20 seconds are 20000000000 ns, too
    // many for an int.
    while (nowNanoseconds() - start < options.seconds * 1000000000LL) {
        pacer.wait();
        runs.push_back(host.period(frames));
    }
    // The time that really passed, since the last period may end after the limit.
    const double elapsed = static_cast<double>(nowNanoseconds() - start) / 1e9;
    leaveRealtime();
    double used = 0;
    for (const pid_t helper : running) {
        used += cpuSeconds(helper);
    }
    const LatencyStats stats = latencyStats(&runs);
    std::printf(
        "| instances | frames | periods | helpers' CPU, %% of a core each | host period "
        "us median / p99 / max |\n|---:|---:|---:|---:|---|\n");
    // The share is per instance: 1.2 CPU seconds in 20 seconds with 4 instances print as 1.50.
    std::printf("| %d | %u | %zu | %.2f | %.1f / %.1f / %.1f |\n", options.count, frames,
                runs.size(), 100.0 * (used - before) / elapsed / options.count, micro(stats.median),
                micro(stats.p99), micro(stats.max));
    return 0;
}

}  // namespace
}  // namespace bridgebench

// Returns 2 for a bad command line, 1 when an instance does not load and 0 after a finished run.
int main(int argc, char** argv) {
    bridgebench::Options options;
    std::string error;
    if (!bridgebench::parse(argc, argv, &options, &error)) {
        std::fprintf(stderr, "bridge_stall_bench: %s\n", error.c_str());
        return 2;
    }
    if (options.mode == "kill") {
        return bridgebench::killAll(options);
    }
    if (options.mode == "cpu") {
        return bridgebench::cpu(options);
    }
    // Any mode other than kill and cpu ends up here, a misspelt one too.
    return bridgebench::stall(options);
}
