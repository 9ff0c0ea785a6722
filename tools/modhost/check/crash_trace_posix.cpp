#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <ucontext.h>

#include <cstdlib>
#include <cstring>

#include "host/elf_exports.h"
#include "tools/modhost/check/child_allocator.h"
#include "tools/modhost/check/crash_trace.h"
#include "tools/modhost/check/input_block_faults.h"
#include "tools/modhost/check/old_block_writes.h"

namespace modhost::check {

namespace {

TestChannel* tracing = nullptr;
// A stack of its own, so that a stack overflow can still be traced.
alignas(16) char alternateStack[64 * 1024];

// The file the code at `address` is in, and the offset there.
void locate(void* address, CrashFrame& frame) {
    Dl_info info;
    const auto at = reinterpret_cast<uintptr_t>(address);
    if (dladdr(address, &info) != 0 && info.dli_fname != nullptr) {
        std::strncpy(frame.file, info.dli_fname, sizeof frame.file - 1);
        frame.file[sizeof frame.file - 1] = '\0';
        frame.offset = static_cast<uint32_t>(at - reinterpret_cast<uintptr_t>(info.dli_fbase));
    } else {
        frame.file[0] = '\0';
        frame.offset = static_cast<uint32_t>(at);
    }
}

bool inChecker(void* address) {
    Dl_info self{};
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&locate), &self);
    return dladdr(address, &info) != 0 && info.dli_fbase == self.dli_fbase;
}

// Whether the faulting access wrote, from the page fault's error code where the machine has one.
Access accessOf(int signal, const void* context) {
#if defined(__i386__) && defined(REG_ERR)
    if (signal == SIGSEGV && context != nullptr) {
        const auto* machine = static_cast<const ucontext_t*>(context);
        return (machine->uc_mcontext.gregs[REG_ERR] & 2) != 0 ? Access::write : Access::read;
    }
#endif
    (void)signal;
    (void)context;
    return Access::unknown;
}

void onCrash(int signal, siginfo_t* details, void* context) {
    void* frames[40];
    const int count = backtrace(frames, 40);
    int32_t kept = 0;
    // Frame 0 is this handler and frame 1 the kernel's return path into it.
    for (int i = 2; i < count && kept < 32; ++i) {
        locate(frames[i], tracing->crashStack[kept++]);
    }
    tracing->crashFrames = kept;
    tracing->crashAddress = static_cast<uint32_t>(
        reinterpret_cast<uintptr_t>(details != nullptr ? details->si_addr : nullptr));
    tracing->freedPattern = allocator::freedPattern();
    tracing->crashNote[0] = '\0';
    // Only a fault has an address; that of another signal is the sender's.
    if (signal == SIGSEGV || signal == SIGBUS) {
        describeInputFault(tracing->crashAddress, accessOf(signal, context), tracing->crashNote,
                           sizeof tracing->crashNote);
    }
    if (tracing->crashNote[0] == '\0') {
        describeOldBlockWrite(tracing->crashNote, sizeof tracing->crashNote);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string demangled(const std::string& name) {
    int status = 0;
    char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (status != 0 || text == nullptr) {
        return name;
    }
    std::string result = text;
    std::free(text);
    return result;
}

}  // namespace

void traceCrashesInto(TestChannel* channel) {
    tracing = channel;
    channel->crashFrames = 0;
    channel->crashAddress = 0;
    channel->crashNote[0] = '\0';
    // The first backtrace loads the unwinder, which must not happen inside the handler.
    void* warm[2];
    backtrace(warm, 2);
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = &onCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        sigaction(signal, &action, nullptr);
    }
}

void keepCallStack(TestChannel& channel, void* const* frames, int32_t count) {
    int32_t first = 0;
    while (first < count && inChecker(frames[first])) {
        ++first;
    }
    int32_t kept = 0;
    for (int32_t i = first; i < count && kept < 32; ++i) {
        locate(frames[i], channel.crashStack[kept++]);
    }
    channel.crashFrames = kept;
}

std::string crashCause(const TestChannel& channel) {
    const std::string note(channel.crashNote, strnlen(channel.crashNote, sizeof channel.crashNote));
    // A pointer read from freed memory holds the pattern; the fault is at it or a little past.
    const uint32_t pattern = 0x01010101u * channel.freedPattern;
    if (channel.freedPattern == 0 || channel.crashAddress - pattern >= 0x1000u) {
        return note;
    }
    return format(
               " at %s, an address made of the bytes freed memory is filled with (0x%02x): the "
               "module uses memory after it was freed",
               hex(channel.crashAddress).c_str(), channel.freedPattern) +
           note;
}

std::vector<std::string> describeCrashStack(const TestChannel& channel) {
    // The frames of the module, up to the checker's call into it; the checker's own frames
    // beyond that only say how the battery runs a test.
    constexpr size_t kCheckerFrames = 10;
    Dl_info checker{};
    dladdr(reinterpret_cast<void*>(&describeCrashStack), &checker);
    const std::string self = checker.dli_fname != nullptr ? checker.dli_fname : "";
    bool seenModule = false;
    int32_t checkerAfterModule = 0;
    std::vector<std::string> lines;
    for (int32_t i = 0; i < channel.crashFrames && i < 32; ++i) {
        const CrashFrame& frame = channel.crashStack[i];
        std::string file(frame.file, strnlen(frame.file, sizeof frame.file));
        const bool inChecker = file == self;
        if (inChecker && (seenModule ? ++checkerAfterModule > 1 : lines.size() >= kCheckerFrames)) {
            break;
        }
        seenModule = seenModule || !inChecker;
        if (file.empty()) {
            lines.push_back(format("#%d %s", i, hex(frame.offset).c_str()));
            continue;
        }
        // A return address points past its call: look up the call itself.
        const uint32_t within = i == 0 ? frame.offset : frame.offset - 1;
        host::FunctionSymbol symbol;
        if (host::findElfFunction(file, within, &symbol)) {
            lines.push_back(format("#%d %s: %s + 0x%x", i, baseName(file).c_str(),
                                   demangled(symbol.name).c_str(), frame.offset - symbol.start));
        } else {
            lines.push_back(format("#%d %s + 0x%x", i, baseName(file).c_str(), frame.offset));
        }
    }
    return lines;
}

}  // namespace modhost::check
