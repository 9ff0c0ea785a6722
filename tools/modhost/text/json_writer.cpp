/*
 * Builds a JSON document by appending to one string, with a stack of open containers to decide
 * separators and indentation. Each value, key and opening bracket first goes through beforeValue,
 * which writes the comma, line break or blanks due at that point. Calls must nest properly: a key
 * before each member's value, and one end for each begin.
 */
#include "tools/modhost/text/json_writer.h"

#include <cstdio>

#include "tools/modhost/text/quoted_text.h"
#include "tools/modhost/text/utf8_text.h"

namespace modhost {

std::string jsonString(const std::string& text) {
    return quotedText(text, "\\u00", [](const std::string& bytes, size_t at) {
        uint32_t codePoint = 0;
        return utf8Sequence(bytes, at, &codePoint);
    });
}

void JsonWriter::beforeValue() {
    // key() has already written the separator for this member, so its value follows directly.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (levels_.empty()) {
        return;
    }
    Level& level = levels_.back();
    if (level.layout == Layout::OneLine) {
        text_ += level.empty ? "" : ", ";
    } else {
        text_ += level.empty ? "\n" : ",\n";
        text_.append(2 * levels_.size(), ' ');
    }
    level.empty = false;
}

void JsonWriter::begin(char open, Layout layout) {
    beforeValue();
    text_ += open;
    // Inside a record on one line, everything stays on that line.
    const bool oneLine =
        layout == Layout::OneLine || (!levels_.empty() && levels_.back().layout == Layout::OneLine);
    // A new level starts empty, so its first member gets no comma.
    levels_.push_back({oneLine ? Layout::OneLine : Layout::Lines, true});
}

void JsonWriter::end(char close) {
    const Level level = levels_.back();
    levels_.pop_back();
    // An empty container closes at once, as {} or [], with no line break between.
    if (level.layout == Layout::Lines && !level.empty) {
        text_ += "\n";
        text_.append(2 * levels_.size(), ' ');
    }
    text_ += close;
}

void JsonWriter::beginObject(Layout layout) {
    begin('{', layout);
}

void JsonWriter::endObject() {
    end('}');
}

void JsonWriter::beginArray(Layout layout) {
    begin('[', layout);
}

void JsonWriter::endArray() {
    end(']');
}

void JsonWriter::key(const char* name) {
    beforeValue();
    text_ += jsonString(name) + ": ";
    afterKey_ = true;
}

void JsonWriter::value(const std::string& text) {
    beforeValue();
    text_ += jsonString(text);
}

// Without this overload a string literal would pick the bool one, as pointer to bool ranks before
// a conversion to std::string.
void JsonWriter::value(const char* text) {
    if (text == nullptr) {
        null();
    } else {
        value(std::string(text));
    }
}

void JsonWriter::value(int64_t number) {
    beforeValue();
    text_ += std::to_string(number);
}

void JsonWriter::value(double number, int decimals) {
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.*f", decimals, number);
    beforeValue();
    text_ += digits;
}

void JsonWriter::value(bool truth) {
    beforeValue();
    text_ += truth ? "true" : "false";
}

void JsonWriter::null() {
    beforeValue();
    text_ += "null";
}

}  // namespace modhost
