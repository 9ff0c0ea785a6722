/*
 * Builds a JSON document as text, one call at a time, with a stack of open objects and arrays to
 * decide on commas, line breaks and indentation. Each key and value first passes through
 * beforeValue, which writes the separator that the innermost level needs. Callers must put a key
 * before each value in an object and close every level they open, because the writer checks
 * neither.
 */
#include "tools/modhost/json_writer.h"

#include <cstdio>

#include "tools/modhost/utf8_text.h"

namespace modhost {

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        uint32_t codePoint = 0;
        const size_t sequence = byte >= 0x80 ? utf8Sequence(text, at, &codePoint) : 0;
        if (sequence != 0) {
            out.append(text, at, sequence);
            // One less than the length, as the loop adds the last step itself.
            at += sequence - 1;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void JsonWriter::beforeValue() {
    // The separator was already written before the key, so its value follows on the same line.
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
        // At depth 1 this indents by two blanks, at depth 2 by four.
        text_.append(2 * levels_.size(), ' ');
    }
    level.empty = false;
}

void JsonWriter::begin(char open, Layout layout) {
    // Must run before the new level is pushed, since the separator belongs to the level outside.
    beforeValue();
    text_ += open;
    // Inside a record on one line, everything stays on that line.
    const bool oneLine =
        layout == Layout::OneLine || (!levels_.empty() && levels_.back().layout == Layout::OneLine);
    levels_.push_back({oneLine ? Layout::OneLine : Layout::Lines, true});
}

void JsonWriter::end(char close) {
    const Level level = levels_.back();
    // Popped before the indentation is measured, so the closing bracket lines up with the line
    // that opened it. An empty level closes at once, as "{}" or "[]".
    levels_.pop_back();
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

// Without this overload a char pointer would convert to bool and be written as true or false.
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
