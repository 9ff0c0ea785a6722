/*
 * Turns a module's own texts and its install settings into the names a bundle uses. slug is the
 * base for file stems and port symbols, while the URI percent-encodes the identifier instead, so
 * that identifiers differing only in case or punctuation keep different URIs. namesInputs decides
 * for the shown words, the stem and the URI alike whether the input count appears, which keeps the
 * three in step. The functions keep no state, so equal arguments give equal names.
 */
#include "tools/modhost/lv2/lv2_names.h"

#include <set>

namespace modhost::lv2 {

const char kUriPrefix[] = "urn:quorvel-modules:lv2:";

namespace {

bool isSlugCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

// Works byte by byte, so each byte of a non-ASCII character counts as a separator. "Zarn (Tessik)
// 2" becomes "zarn_tessik_2", and a text without letters or digits becomes "".
std::string slug(const std::string& text) {
    std::string out;
    bool pendingSeparator = false;
    for (char c : text) {
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (!isSlugCharacter(lower)) {
            pendingSeparator = true;
            continue;
        }
        // Separators between kept characters only: none leads, none trails.
        if (pendingSeparator && !out.empty()) {
            out += '_';
        }
        pendingSeparator = false;
        out += lower;
    }
    return out;
}

namespace {

// 0 stands for a module without a repeating MIDI input, and the default count is left unsaid, so
// neither shows up in a name.
bool namesInputs(int32_t inputs) {
    return inputs > 0 && inputs != kDefaultInputs;
}

}  // namespace

std::string variantWords(int32_t inputs, bool audioOutputs) {
    std::string words =
        namesInputs(inputs) ? std::to_string(inputs) + (inputs == 1 ? " input" : " inputs") : "";
    if (audioOutputs) {
        words += words.empty() ? "audio" : ", audio";
    }
    return words;
}

std::string shownName(const std::string& name, int32_t inputs, bool audioOutputs) {
    const std::string words = variantWords(inputs, audioOutputs);
    return words.empty() ? name : name + " (" + words + ")";
}

std::string fileStem(const std::string& identifier, int32_t inputs, bool audioOutputs) {
    std::string stem = slug(identifier);
    stem = stem.empty() ? "module" : stem;
    if (namesInputs(inputs)) {
        stem += "_inputs_" + std::to_string(inputs);
    }
    return audioOutputs ? stem + "_audio" : stem;
}

std::string portSymbol(const std::string& name) {
    const std::string symbol = slug(name);
    if (symbol.empty()) {
        return "port";
    }
    return symbol[0] >= '0' && symbol[0] <= '9' ? "_" + symbol : symbol;
}

std::vector<std::string> uniqueSymbols(const std::vector<std::string>& names) {
    std::vector<std::string> symbols;
    std::set<std::string> taken;
    for (const std::string& name : names) {
        const std::string base = portSymbol(name);
        std::string symbol = base;
        // Tries the suffixes against every symbol given so far, not just against equal names.
        // "Out", "Out", "Out 2" give "out", "out_2" and then "out_2_2", because "out_2" is already
        // taken.
        for (int n = 2; taken.count(symbol) != 0; ++n) {
            symbol = base + "_" + std::to_string(n);
        }
        taken.insert(symbol);
        symbols.push_back(symbol);
    }
    return symbols;
}

std::string pluginUri(const std::string& identifier, int32_t inputs, bool audioOutputs) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = kUriPrefix;
    for (char c : identifier) {
        // Plain char may be signed, and a negative value shifted right would index outside kHex.
        // As an unsigned byte a space, 0x20, becomes "%20".
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte)) {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 0xF];
        }
    }
    if (namesInputs(inputs)) {
        uri += ":inputs-" + std::to_string(inputs);
    }
    if (audioOutputs) {
        uri += ":audio";
    }
    return uri;
}

}  // namespace modhost::lv2
