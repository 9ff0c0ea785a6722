// Rows of text as CSV: a field is quoted when it holds a comma, a quote or a line break, or
// begins or ends with a blank.
#ifndef TOOLS_MODHOST_TEXT_CSV_TEXT_H
#define TOOLS_MODHOST_TEXT_CSV_TEXT_H

#include <string>
#include <vector>

namespace modhost {

std::string csvText(const std::vector<std::vector<std::string>>& rows);

}  // namespace modhost

#endif
