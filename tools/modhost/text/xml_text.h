// Text for an XML attribute or element, for the JUnit report and the SVG plot alike: module texts
// reach both and may hold any byte.
#ifndef TOOLS_MODHOST_TEXT_XML_TEXT_H
#define TOOLS_MODHOST_TEXT_XML_TEXT_H

#include <string>

namespace modhost {

// Well-formed UTF-8 stays as it is; bytes that XML 1.0 cannot hold (control characters) are
// written as "\xNN"; other bytes above ASCII become the code point of the same number, as in the
// JSON report, so that the document stays well-formed whatever a module hands out.
std::string xmlText(const std::string& text);

}  // namespace modhost

#endif
