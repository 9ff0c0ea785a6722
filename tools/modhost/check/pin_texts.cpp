#include "tools/modhost/check/pin_texts.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "tools/modhost/check/check_context.h"

namespace modhost::check {

namespace {

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return std::string();
    }
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        parts.push_back(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) {
            return parts;
        }
        start = comma + 1;
    }
}

bool parseRange(const std::string& bounds, PinChoices* choices, std::string* why) {
    const std::vector<std::string> parts = splitCommas(bounds);
    if (parts.size() != 2 || !parseInteger(trimmed(parts[0]), &choices->low) ||
        !parseInteger(trimmed(parts[1]), &choices->high)) {
        *why = "a range is \"range: LOW,HIGH\" with two integers";
        return false;
    }
    if (choices->low > choices->high) {
        *why = format("the range runs backwards, from %d down to %d", choices->low, choices->high);
        return false;
    }
    choices->isRange = true;
    return true;
}

bool parseList(const std::string& text, PinChoices* choices, std::string* why) {
    int64_t next = 0;
    for (const std::string& item : splitCommas(text)) {
        const size_t equals = item.find('=');
        const std::string name = trimmed(item.substr(0, equals));
        if (name.empty()) {
            *why = format("item %zu has no name", choices->items.size() + 1);
            return false;
        }
        if (equals != std::string::npos) {
            int32_t value;
            if (!parseInteger(trimmed(item.substr(equals + 1)), &value)) {
                *why = format("item %s gives no integer after \"=\"", quoted(name).c_str());
                return false;
            }
            next = value;
        }
        if (next > INT32_MAX) {
            *why = "the item values run past the largest integer";
            return false;
        }
        for (const auto& earlier : choices->items) {
            if (earlier.second == next) {
                *why = format("items %s and %s both stand for %d", quoted(earlier.first).c_str(),
                              quoted(name).c_str(), static_cast<int32_t>(next));
                return false;
            }
        }
        choices->items.emplace_back(name, static_cast<int32_t>(next));
        ++next;
    }
    choices->low = choices->items.front().second;
    choices->high = choices->items.front().second;
    for (const auto& item : choices->items) {
        choices->low = std::min(choices->low, item.second);
        choices->high = std::max(choices->high, item.second);
    }
    return true;
}

}  // namespace

bool parseInteger(const std::string& text, int32_t* value) {
    if (text.empty() || text.find_first_not_of("+-0123456789") != std::string::npos) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || parsed < INT32_MIN ||
        parsed > INT32_MAX) {
        return false;
    }
    *value = static_cast<int32_t>(parsed);
    return true;
}

bool parseChoices(const std::string& text, PinChoices* choices, std::string* why) {
    *choices = PinChoices();
    static const std::string kRange = "range:";
    if (text.compare(0, kRange.size(), kRange) == 0) {
        return parseRange(text.substr(kRange.size()), choices, why);
    }
    if (trimmed(text).empty()) {
        *why = "the list has no items";
        return false;
    }
    return parseList(text, choices, why);
}

bool defaultAllowed(const std::string& text, const PinChoices& choices, std::string* why) {
    int32_t value;
    const bool numeric = parseInteger(trimmed(text), &value);
    if (choices.isRange) {
        if (!numeric) {
            *why = format("the default %s is no integer", quoted(text).c_str());
            return false;
        }
        if (value < choices.low || value > choices.high) {
            *why = format("the default %d lies outside the range %d to %d", value, choices.low,
                          choices.high);
            return false;
        }
        return true;
    }
    for (const auto& item : choices.items) {
        if ((numeric && item.second == value) || item.first == text) {
            return true;
        }
    }
    *why = format("the default %s is no value or item of the list", quoted(text).c_str());
    return false;
}

std::vector<int16_t> oddValues(const PinChoices* choices) {
    std::vector<int32_t> values = {INT16_MIN, -1, 0, 1, 2, 3, 16, 17, 99, 100, INT16_MAX};
    if (choices != nullptr) {
        for (const int32_t bound : {choices->low, choices->high}) {
            values.push_back(bound - 1);
            values.push_back(bound);
            values.push_back(bound + 1);
        }
        for (const auto& item : choices->items) {
            values.push_back(item.second);
        }
    }
    std::vector<int16_t> odd;
    for (const int32_t value : values) {
        const int32_t clamped = std::max<int32_t>(INT16_MIN, std::min<int32_t>(INT16_MAX, value));
        if (std::find(odd.begin(), odd.end(), static_cast<int16_t>(clamped)) == odd.end()) {
            odd.push_back(static_cast<int16_t>(clamped));
        }
    }
    return odd;
}

}  // namespace modhost::check
