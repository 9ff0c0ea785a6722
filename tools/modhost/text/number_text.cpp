/*
 * Formats numbers by trying the shortest form first, and parses whole numbers strictly.
 * shortestFloat adds digits until strtof returns the same float, while secondsText prints three
 * fixed decimals and strips what is not needed. parseWholeNumber writes its result only on
 * success.
 */
#include "tools/modhost/text/number_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace modhost {

std::string shortestFloat(float value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    char text[48];
    const double magnitude = std::fabs(static_cast<double>(value));
    // From 1e-4 up, twelve decimals hold at least nine significant digits, enough to identify any
    // float, so the loop below finds a match.
    if (magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e9)) {
        // Plain decimals in the range people read them in: "10", not "1e+01".
        for (int decimals = 0; decimals <= 12; ++decimals) {
            std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
            if (std::strtof(text, nullptr) == value) {
                return std::string(text) == "-0" ? "0" : text;
            }
        }
    }
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) {
            break;
        }
    }
    return text;
}

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    std::string out(text);
    // The decimal point stops this loop, so 10 goes from "10.000" to "10." and then "10", keeping
    // its own zero.
    while (out.back() == '0') {
        out.pop_back();
    }
    if (out.back() == '.') {
        out.pop_back();
    }
    // A small negative such as -0.0001 rounds to "-0.000" and would otherwise show as "-0".
    return out == "-0" ? "0" : out;
}

bool parseWholeNumber(const std::string& text, int64_t low, int64_t high, int64_t* value) {
    // strtoll alone would also take leading white space.
    if (text.empty() || text.find_first_not_of("+-0123456789") != std::string::npos) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // The character test lets misplaced signs through; they fail here: "+-5" converts nothing, and
    // "5-" leaves a rest. Overflow shows in errno.
    if (errno != 0 || end == text.c_str() || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    *value = parsed;
    return true;
}

std::string countOf(int64_t count, const std::string& noun) {
    return countOf(count, noun, noun + "s");
}

std::string countOf(int64_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace modhost
