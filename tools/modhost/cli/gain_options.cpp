/*
 * Registers two options whose readers write one shared factor during the parse and mark which of
 * them was given, so that check(), called afterwards, can refuse the pair. The readers capture
 * `this` and `factor`, so both must outlive the parse.
 */
#include "tools/modhost/cli/gain_options.h"

#include <cmath>
#include <string>

namespace modhost {

GainOptions::GainOptions(OptionParser* parser, double* factor) {
    parser->option("--gain", [this, factor](const std::string& value, std::string* why) {
        double given = 0;
        std::string error;
        // The range test lets its low end through, so zero is refused separately.
        if (!parseNumber("--gain", value, 0, 1e9, &given, &error) || given == 0) {
            *why = "needs a factor greater than 0, at most 1e9";
            return false;
        }
        *factor = given;
        byFactor_ = true;
        return true;
    });
    // A value of -20 gives 10^(-20/20) = 0.1, and the top, 180, gives the same 1e9 that --gain
    // allows.
    parser->option("--gain-db", [this, factor](const std::string& value, std::string* why) {
        double decibels = 0;
        std::string error;
        if (!parseNumber("--gain-db", value, -400, 180, &decibels, &error)) {
            *why = "needs decibels from -400 to 180";
            return false;
        }
        *factor = std::pow(10.0, decibels / 20.0);
        byDecibels_ = true;
        return true;
    });
}

bool GainOptions::check(int* exitCode) const {
    if (byFactor_ && byDecibels_) {
        *exitCode = badUsage("--gain and --gain-db are one setting: give one of them");
        return false;
    }
    return true;
}

}  // namespace modhost
