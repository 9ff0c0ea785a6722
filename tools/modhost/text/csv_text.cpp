/*
 * Joins the fields of each row with commas and ends each row, the last one too, with a line feed;
 * no rows give an empty text.
 */
#include "tools/modhost/text/csv_text.h"

namespace modhost {

namespace {

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos &&
        (text.empty() || (text.front() != ' ' && text.back() != ' '))) {
        return text;
    }
    std::string out = "\"";
    for (char c : text) {
        // A quote inside a quoted field is doubled: a"b becomes "a""b".
        out += c == '"' ? "\"\"" : std::string(1, c);
    }
    return out + "\"";
}

}  // namespace

std::string csvText(const std::vector<std::vector<std::string>>& rows) {
    std::string out;
    for (const std::vector<std::string>& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            out += (c == 0 ? "" : ",") + csvField(row[c]);
        }
        out += '\n';
    }
    return out;
}

}  // namespace modhost
