// What the check makes of a pin's parsed list or range text: whether a default is allowed, and
// the values to try on the parameter.
#ifndef TOOLS_MODHOST_CHECK_PIN_TEXTS_H
#define TOOLS_MODHOST_CHECK_PIN_TEXTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/modhost/text/pin_text.h"

namespace modhost::check {

// Whether `text` (a value, or for a list also an item's name) is one the choices allow.
bool defaultAllowed(const std::string& text, const PinChoices& choices, std::string* why);

// Values a parameter with these choices may be set to, and a few it may not, for a host that
// stores whatever it likes.
std::vector<int16_t> oddValues(const PinChoices* choices);

}  // namespace modhost::check

#endif
