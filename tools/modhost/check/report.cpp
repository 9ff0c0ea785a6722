/*
 * Turns the outcomes of a run into plain text, JSON or JUnit XML. The text functions write to a
 * stream piece by piece, so that a caller can print each test as it ends, while jsonReport and
 * junitReport take a whole BatteryReport and return one string. The counts are worked out from the
 * test lists at each call and so cannot drift from them, whereas a library's time is a stored
 * field that is reported as it stands.
 */
#include "tools/modhost/check/report.h"

#include "tools/modhost/text/json_writer.h"
#include "tools/modhost/text/xml_text.h"

namespace modhost::check {

// The text header prints this in full; the JSON and JUnit reports carry the allocatorChecks flag
// instead.
const char kAllocatorChecksNotMade[] =
    "not made in this build, which has not the battery's own allocator: the checks that an event "
    "or a process call allocates, frees or locks nothing, and that the module uses no memory it "
    "has freed";

namespace {

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// The library's file name without its folder and extension: the class CI systems group by.
std::string libraryStem(const std::string& library) {
    const size_t slash = library.find_last_of("/\\");
    std::string name = slash == std::string::npos ? library : library.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // "/opt/a.v2.so" gives "a.v2"; a name whose only dot comes first, such as ".so", is kept
    // whole.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string failureText(const TestOutcome& outcome) {
    // The text and JUnit reports share this wording; the JSON report keeps message and step apart.
    return outcome.step.empty() ? outcome.message
                                : outcome.message + " in step '" + outcome.step + "'";
}

void writeJsonTests(JsonWriter& json, const LibraryReport& library) {
    json.beginArray();
    for (const TestReport& test : library.tests) {
        const TestOutcome& outcome = test.outcome;
        json.beginObject(JsonWriter::Layout::OneLine);
        json.key("name");
        json.value(test.name);
        json.key("result");
        json.value(outcome.passed ? "pass" : "fail");
        json.key("checks");
        json.value(int64_t{outcome.checks});
        json.key("seconds");
        json.value(outcome.seconds, 3);
        // A reader has to treat these keys as optional: message and step come only with a failure,
        // and crash_stack only when that failure has frames too.
        if (!outcome.passed) {
            json.key("message");
            json.value(outcome.message);
            json.key("step");
            json.value(outcome.step);
            if (!outcome.crashStack.empty()) {
                json.key("crash_stack");
                json.beginArray(JsonWriter::Layout::OneLine);
                for (const std::string& frame : outcome.crashStack) {
                    json.value(frame);
                }
                json.endArray();
            }
        }
        json.endObject();
    }
    json.endArray();
}

// Writes into the object the caller has open, so that a library and the whole run carry the same
// three keys.
void writeJsonCounts(JsonWriter& json, int32_t passed, int32_t failed, double time) {
    json.key("passed");
    json.value(int64_t{passed});
    json.key("failed");
    json.value(int64_t{failed});
    json.key("seconds");
    json.value(time, 3);
}

void writeJunitSuite(std::string& xml, const LibraryReport& library, const BatteryReport& run) {
    const uint32_t seed = run.seed;
    // Escaped here once, so it goes into each testcase below as it is.
    const std::string stem = xmlText(libraryStem(library.library));
    xml += "  <testsuite name=\"" + xmlText(library.library) + "\" tests=\"" +
           std::to_string(library.tests.size()) + "\" failures=\"" +
           std::to_string(library.failed()) + "\" errors=\"0\" skipped=\"0\" time=\"" +
           seconds(library.seconds) + "\">\n";
    xml += "    <properties>\n      <property name=\"seed\" value=\"" + std::to_string(seed) +
           "\"/>\n      <property name=\"allocator_checks\" value=\"" +
           (run.allocatorChecks ? "true" : "false") + "\"/>\n";
    // Files that were passed over become properties, because the suite's skipped attribute is
    // about tests and stays 0.
    for (const std::string& file : library.skipped) {
        xml += "      <property name=\"skipped\" value=\"" + xmlText(file) + "\"/>\n";
    }
    xml += "    </properties>\n";
    for (const TestReport& test : library.tests) {
        const TestOutcome& outcome = test.outcome;
        xml += "    <testcase name=\"" + xmlText(test.name) + "\" classname=\"" + stem +
               "\" time=\"" + seconds(outcome.seconds) + "\"";
        if (outcome.passed) {
            xml += "/>\n";
            continue;
        }
        // Built from the raw names and escaped as a whole when it is appended. Library x.so, seed
        // 7 and test reset give "modhost check x.so --seed 7 --only reset".
        const std::string replay = "modhost check " + library.library + " --seed " +
                                   std::to_string(seed) + " --only " + test.name;
        // Each piece goes through xmlText by itself and the references for the line breaks are put
        // between them; escaping the joined text would spoil those references.
        xml += ">\n      <failure message=\"" + xmlText(failureText(outcome)) +
               "\" type=\"check\">" + xmlText(outcome.message) +
               "&#10;step: " + xmlText(outcome.step.empty() ? "-" : outcome.step) +
               "&#10;replay: " + xmlText(replay);
        for (const std::string& frame : outcome.crashStack) {
            xml += "&#10;    " + xmlText(frame);
        }
        xml += "</failure>\n    </testcase>\n";
    }
    xml += "  </testsuite>\n";
}

}  // namespace

int32_t LibraryReport::passed() const {
    int32_t count = 0;
    for (const TestReport& test : tests) {
        count += test.outcome.passed ? 1 : 0;
    }
    return count;
}

int32_t LibraryReport::failed() const {
    // Whatever has not passed has failed, timeouts and crashes included, so the two counts add up
    // to the number of tests.
    return static_cast<int32_t>(tests.size()) - passed();
}

int32_t BatteryReport::tests() const {
    int32_t count = 0;
    for (const LibraryReport& library : libraries) {
        count += static_cast<int32_t>(library.tests.size());
    }
    return count;
}

int32_t BatteryReport::passed() const {
    int32_t count = 0;
    for (const LibraryReport& library : libraries) {
        count += library.passed();
    }
    return count;
}

int32_t BatteryReport::failed() const {
    // Follows the same rule as for one library, over the sums: 7 tests with 5 passed give 2
    // failed.
    return tests() - passed();
}

double BatteryReport::seconds() const {
    double total = 0.0;
    for (const LibraryReport& library : libraries) {
        // Adds the libraries' own times and not those of their tests, which need not come to the
        // same sum.
        total += library.seconds;
    }
    return total;
}

void writeTextHeader(FILE* out, const std::string& library, uint32_t seed, bool allocatorChecks) {
    std::fprintf(out, "modhost check %s (seed %u; --seed %u replays this run)\n", library.c_str(),
                 seed, seed);
    if (!allocatorChecks) {
        std::fprintf(out, "%s\n", kAllocatorChecksNotMade);
    }
    // A child forked while text is still in the buffer would inherit a copy of it and could print
    // it a second time.
    std::fflush(out);
}

void writeTextLine(FILE* out, const TestReport& test) {
    const TestOutcome& outcome = test.outcome;
    if (outcome.passed) {
        std::fprintf(out, "PASS %s: %u checks in %.2f s\n", test.name.c_str(), outcome.checks,
                     outcome.seconds);
    } else {
        std::fprintf(out, "FAIL %s: %s\n", test.name.c_str(), failureText(outcome).c_str());
    }
    // This stands outside the branch above, so frames a passed test may have are printed too; the
    // JSON and JUnit reports leave those out.
    for (const std::string& frame : outcome.crashStack) {
        std::fprintf(out, "    %s\n", frame.c_str());
    }
    // Flushed for each test, so that the line is out even if a later test hangs or ends the tool.
    std::fflush(out);
}

void writeTextSummary(FILE* out, const LibraryReport& library) {
    std::fprintf(out, "%d passed, %d failed in %.2f s\n", library.passed(), library.failed(),
                 library.seconds);
}

void writeTextTotal(FILE* out, const BatteryReport& report) {
    std::fprintf(out, "all together: %d passed, %d failed in %.2f s\n", report.passed(),
                 report.failed(), report.seconds());
}

std::string jsonReport(const BatteryReport& report) {
    JsonWriter json;
    json.beginObject();
    // A single library has its name and tests at the top level and again under "libraries", so a
    // reader of that array needs no special case.
    const bool one = report.libraries.size() == 1;
    if (one) {
        json.key("library");
        json.value(report.libraries[0].library);
    }
    json.key("seed");
    json.value(int64_t{report.seed});
    json.key("allocator_checks");
    json.value(report.allocatorChecks);
    if (one) {
        json.key("tests");
        writeJsonTests(json, report.libraries[0]);
    }
    // These are the sums for the run: two libraries with 3 and 4 passed tests give 7 here, and
    // their own counts follow inside the array.
    writeJsonCounts(json, report.passed(), report.failed(), report.seconds());
    json.key("libraries");
    json.beginArray();
    for (const LibraryReport& library : report.libraries) {
        json.beginObject();
        json.key("library");
        json.value(library.library);
        json.key("tests");
        writeJsonTests(json, library);
        writeJsonCounts(json, library.passed(), library.failed(), library.seconds);
        // When nothing was skipped the key is absent, not an empty array.
        if (!library.skipped.empty()) {
            json.key("skipped");
            json.beginArray();
            for (const std::string& file : library.skipped) {
                json.value(file);
            }
            json.endArray();
        }
        json.endObject();
    }
    json.endArray();
    json.endObject();
    return json.text();
}

std::string junitReport(const BatteryReport& report) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The errors attribute stays 0 because crashes and timeouts are counted among the failures.
    xml += "<testsuites name=\"modhost check\" tests=\"" + std::to_string(report.tests()) +
           "\" failures=\"" + std::to_string(report.failed()) + "\" errors=\"0\" time=\"" +
           seconds(report.seconds()) + "\">\n";
    for (const LibraryReport& library : report.libraries) {
        // The whole report goes along for its seed and allocatorChecks, which each suite repeats
        // among its properties.
        writeJunitSuite(xml, library, report);
    }
    return xml + "</testsuites>\n";
}

}  // namespace modhost::check
