// The plug-in's bundle and lifetime: the descriptors it lists, instantiate's refusals (each one
// line in the host's log, no helper left), and cleanup ending the helper.
#include <signal.h>

#include <fstream>

#include "tests/bridge64/bridge_probe.h"
#include "tests/bridge64/helper_processes.h"

namespace probe {
namespace {

// Runs each case once against the fake helper and once against the real one, as the suite's
// parameter selects.
class BundleTest : public ::testing::TestWithParam<Helper> {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no body meets the null probe_
        // left behind here.
        const std::string missing = helperMissing(GetParam());
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        probe_ = std::make_unique<BridgeProbe>(GetParam());
    }
    std::unique_ptr<BridgeProbe> probe_;
};

TEST_P(BundleTest, ListsEachModuleFileByNameThroughBothEntries) {
    probe_->addDecoder("b_second");
    probe_->addDecoder("a_first");
    // The two files that must not be listed differ in kind: one has the right suffix but content
    // that does not parse, the other shares a good module's stem but has another suffix.
    probe_->bundle().addText("c_broken.module", "# modhost lv2 module file 1\nuri x\n");
    probe_->bundle().addText("a_first.ttl", "not a module file\n");
    // Sorted by name, though b_second was added first, so the order of adding cannot decide the
    // result.
    const std::vector<std::string> expected = {"urn:probe:a_first", "urn:probe:b_second"};
    EXPECT_EQ(probe_->library().uris(), expected);
    EXPECT_EQ(probe_->library().urisByIndex(), expected);
}

TEST_P(BundleTest, CleanupEndsTheHelper) {
    const bridge::ModuleFile module = probe_->addDecoder("decoder");
    Hosted hosted = probe_->host(module);
    ASSERT_NE(hosted->instance(), nullptr);
    // The pid is taken while the instance lives, because afterwards there is no child left to look
    // it up from.
    const std::vector<pid_t> helpers = runningHelpers();
    ASSERT_EQ(helpers.size(), 1U);
    // Only the instance goes; the worker and the features stay in `hosted` until the test ends, so
    // the helper's end is the work of cleanup alone.
    hosted.instance.reset();
    EXPECT_FALSE(alive(helpers[0]));
    EXPECT_TRUE(runningHelpers().empty());
}

// One way to make instantiate fail. `prepare` edits a module that is otherwise valid, before it is
// written to the bundle, so each refusal has a single cause.
struct Refusal {
    const char* name;
    // Changes the module file or the host before instantiate.
    void (*prepare)(bridge::ModuleFile* module, bool* withMap);
    // What the one logged line names; empty when the refusal goes to stderr (no log without map).
    const char* logged;
};

const Refusal kRefusals[] = {
    {"a library that is not there",
     [](bridge::ModuleFile* module, bool*) { module->library = "lib/not-there.so"; },
     "not-there.so"},
    {"a host without urid:map", [](bridge::ModuleFile*, bool* withMap) { *withMap = false; }, ""},
    {"more controls than the shared memory holds",
     [](bridge::ModuleFile* module, bool*) {
         // The decoder already has controls 0 and 1, so ordinals 2 to 64 add 63 more: 65 in all,
         // one above the limit of 64.
         for (uint32_t k = 2; k <= bridge::kMaxControls; ++k) {
             module->ports.push_back({bridge::PortKind::control, k});
         }
     },
     "more control ports than 64"},
};

// The real helper's module has the decoder's ports: a bundle that says otherwise is refused.
TEST(RealHelperCounts, ABundlePortTheModuleLacksIsRefused) {
    const std::string missing = helperMissing(Helper::real);
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    BridgeProbe probe(Helper::real);
    bridge::ModuleFile module = decoderModule("urn:probe:extra", probe.bundle().library());
    // The decoder's five signal outputs have ordinals 0 to 4, so ordinal 5 is a sixth that the
    // real module does not have. The file itself parses, and the mismatch shows only once the
    // helper reports its counts.
    module.ports.push_back({bridge::PortKind::signalOutput, 5});
    probe.bundle().add("extra", module);
    Hosted hosted = probe.host(module);
    EXPECT_EQ(hosted->instance(), nullptr);
    const std::vector<std::string> lines = probe.log().lines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find("signal-out"), std::string::npos) << lines[0];
    EXPECT_TRUE(runningHelpers().empty());
}

TEST_P(BundleTest, InstantiateRefusesWithOneLineAndNoHelperLeft) {
    for (const Refusal& refusal : kRefusals) {
        SCOPED_TRACE(refusal.name);
        // A fresh probe for each refusal starts with an empty log, which lets the count below be
        // exactly one.
        BridgeProbe probe(GetParam());
        bridge::ModuleFile module = decoderModule("urn:probe:refused", probe.bundle().library());
        bool withMap = true;
        refusal.prepare(&module, &withMap);
        probe.bundle().add("refused", module);
        Hosted hosted = probe.host(module, true, kTestRate, withMap);
        // The wrapper exists even after a refusal; it is the plug-in handle inside it that is
        // null. The first check guards the dereference in the second.
        ASSERT_NE(hosted.instance, nullptr);
        EXPECT_EQ(hosted->instance(), nullptr);
        const std::vector<std::string> lines = probe.log().lines();
        if (refusal.logged[0] != '\0') {
            ASSERT_EQ(lines.size(), 1U);
            EXPECT_NE(lines[0].find(refusal.logged), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find("urn:probe:refused"), std::string::npos) << lines[0];
        } else {
            EXPECT_TRUE(lines.empty());
        }
        EXPECT_TRUE(runningHelpers().empty());
    }
}

// One start of the helper, with the end of the command line it should lead to.
struct Start {
    double rate;
    int32_t blockLength;  // 0: the host gives no options
    const char* arguments;
};

// The helper's arguments: BUNDLE STEM.module RATE BLOCK, the block the host's nominal length.
TEST(HelperStart, ArgumentsNameTheBundleTheModuleTheRateAndTheBlock) {
    // The rows cover a length passed on as given (256), the default of 1024 when there are no
    // options, and a length of 100000 held to 8192. The rate 44100.5 shows that its fraction
    // survives.
    const Start kStarts[] = {
        {48000.0, 256, "decoder.module 48000 256"},
        {44100.5, 0, "decoder.module 44100.5 1024"},
        {96000.0, 100000, "decoder.module 96000 8192"},
    };
    for (const Start& start : kStarts) {
        SCOPED_TRACE(start.arguments);
        BridgeProbe probe(Helper::fake);
        const bridge::ModuleFile module = probe.addDecoder("decoder");
        {
            // The inner scope ends the instance and its helper before the file is read. The fake
            // writes its arguments before it reports ready, so a successful instantiate means that
            // the line is there.
            Hosted hosted = probe.host(module, true, start.rate, true, start.blockLength);
            ASSERT_NE(hosted->instance(), nullptr);
        }
        std::ifstream in(probe.bundle().path() + "/helper-arguments.txt");
        std::string line;
        std::getline(in, line);
        // The line begins with argv[0], so this also checks the name the helper is started under.
        EXPECT_EQ(line, "modhost-lv2-helper " + probe.bundle().path() + " " + start.arguments);
    }
}

INSTANTIATE_TEST_SUITE_P(Helpers, BundleTest, ::testing::Values(Helper::fake, Helper::real),
                         [](const auto& info) { return std::string(helperName(info.param)); });

}  // namespace
}  // namespace probe
