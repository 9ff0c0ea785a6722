// The plug-in's side of the bridge, played in the test's process: the shared memory, the host's
// pipe, the spawned helper, and the pieces sent to it, the way the LV2 plug-in does each of
// them. Every wait is bounded.
#ifndef TESTS_BRIDGE_HELPER_SESSION_H
#define TESTS_BRIDGE_HELPER_SESSION_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/shared/bridge_memory.h"

namespace bridge_test {

// A MIDI message of a piece, for the helper and for the patch driven directly alike.
struct PieceEvent {
    uint32_t frame;
    uint32_t port;
    std::vector<uint8_t> bytes;
};

// What a piece gave back.
struct PieceOutput {
    std::vector<std::vector<float>> signals;  // per output, `frames` samples
    std::vector<bridge::BridgeEvent> events;  // out[] in order
};

class HelperSession {
  public:
    // Made, sized and mapped; the header as the plug-in writes it before the spawn.
    HelperSession();
    ~HelperSession();
    HelperSession(const HelperSession&) = delete;
    HelperSession& operator=(const HelperSession&) = delete;

    bridge::BridgeMemory* memory() { return memory_; }
    // The helper's pid once spawned, -1 before.
    pid_t pid() const { return child_; }

    // Spawns the helper with argv[1..] = `arguments` and descriptors 3 and 4 in place (or, with
    // `withDescriptors` false, neither); its stderr goes to a file. False when the spawn failed.
    bool spawn(const std::vector<std::string>& arguments, bool withDescriptors = true);
    // Until the header says ready or failed, or the helper exits: the state then.
    uint32_t awaitStartup();
    // Until the helper has exited (it is killed past the wait): its exit status, 128 + the
    // signal for one killed, -1 when it did not exit within the wait.
    int awaitExit();
    // What the helper wrote on stderr so far.
    std::string errorText() const;
    std::string headerMessage() const;

    // One piece: frames, the events (in frame order), every control; true with `output` once the
    // helper answered within the wait.
    bool runPiece(uint32_t frames, const std::vector<PieceEvent>& events,
                  const std::vector<float>& controls, PieceOutput* output);

    // The piece's request without waiting for its answer.
    void sendPiece(uint32_t frames, const std::vector<PieceEvent>& events,
                   const std::vector<float>& controls);

    // SIGINT to the helper, as a terminal's Ctrl-C sends it to the host's process group.
    void interrupt();

    // What the plug-in's cleanup does first, and what the host's death does.
    void closeHostEnd();

  private:
    bridge::BridgeMemory* memory_ = nullptr;
    int memoryFd_ = -1;
    int pipeRead_ = -1;
    int pipeWrite_ = -1;
    pid_t child_ = -1;
    int exitStatus_ = -1;
    std::string errorPath_;
    uint32_t sequence_ = 0;
};

}  // namespace bridge_test

#endif
