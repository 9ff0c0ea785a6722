#include "tools/modhost/check/report.h"

namespace modhost::check {

namespace {

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20 || byte >= 0x7F) {
                    // Texts come from the module: any byte that is not plain ASCII is escaped,
                    // so the report stays valid UTF-8.
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

}  // namespace

int32_t BatteryReport::passed() const {
    int32_t count = 0;
    for (const TestReport& test : tests) {
        count += test.outcome.passed ? 1 : 0;
    }
    return count;
}

int32_t BatteryReport::failed() const {
    return static_cast<int32_t>(tests.size()) - passed();
}

void writeTextHeader(FILE* out, const std::string& library, uint32_t seed) {
    std::fprintf(out, "modhost check %s (seed %u; --seed %u replays this run)\n", library.c_str(),
                 seed, seed);
    std::fflush(out);
}

void writeTextLine(FILE* out, const TestReport& test) {
    const TestOutcome& outcome = test.outcome;
    if (outcome.passed) {
        std::fprintf(out, "PASS %s: %u checks in %.2f s\n", test.name.c_str(), outcome.checks,
                     outcome.seconds);
    } else if (outcome.step.empty()) {
        std::fprintf(out, "FAIL %s: %s\n", test.name.c_str(), outcome.message.c_str());
    } else {
        std::fprintf(out, "FAIL %s: %s in step '%s'\n", test.name.c_str(), outcome.message.c_str(),
                     outcome.step.c_str());
    }
    for (const std::string& frame : outcome.crashStack) {
        std::fprintf(out, "    %s\n", frame.c_str());
    }
    std::fflush(out);
}

void writeTextSummary(FILE* out, const BatteryReport& report) {
    std::fprintf(out, "%d passed, %d failed in %.2f s\n", report.passed(), report.failed(),
                 report.seconds);
}

void writeJson(FILE* out, const BatteryReport& report) {
    std::fprintf(out, "{\n  \"library\": %s,\n  \"seed\": %u,\n  \"tests\": [",
                 jsonString(report.library).c_str(), report.seed);
    for (size_t i = 0; i < report.tests.size(); ++i) {
        const TestReport& test = report.tests[i];
        const TestOutcome& outcome = test.outcome;
        std::fprintf(out,
                     "%s\n    {\"name\": %s, \"result\": \"%s\", \"checks\": %u, "
                     "\"seconds\": %.3f",
                     i == 0 ? "" : ",", jsonString(test.name).c_str(),
                     outcome.passed ? "pass" : "fail", outcome.checks, outcome.seconds);
        if (!outcome.passed) {
            std::fprintf(out, ", \"message\": %s, \"step\": %s",
                         jsonString(outcome.message).c_str(), jsonString(outcome.step).c_str());
            if (!outcome.crashStack.empty()) {
                std::fprintf(out, ", \"crash_stack\": [");
                for (size_t f = 0; f < outcome.crashStack.size(); ++f) {
                    std::fprintf(out, "%s%s", f == 0 ? "" : ", ",
                                 jsonString(outcome.crashStack[f]).c_str());
                }
                std::fprintf(out, "]");
            }
        }
        std::fprintf(out, "}");
    }
    std::fprintf(out, "\n  ],\n  \"passed\": %d,\n  \"failed\": %d,\n  \"seconds\": %.3f\n}\n",
                 report.passed(), report.failed(), report.seconds);
}

}  // namespace modhost::check
