/*
 * Splits a packed message word into status and two data bytes, and words it by the status byte's
 * upper four bits. For 0x403C90 the status is 0x90, so the low four bits give channel 0 + 1 = 1,
 * and the data bytes give key 60 and velocity 64.
 */
#include "tools/modhost/text/midi_text.h"

#include <cstdio>

namespace modhost {

std::string describeMessage(uint32_t word) {
    const unsigned status = word & 0xFFu;
    const unsigned data1 = (word >> 8) & 0xFFu;
    const unsigned data2 = (word >> 16) & 0xFFu;
    const unsigned channel = (status & 0x0Fu) + 1;
    char text[80];
    switch (status & 0xF0u) {
        case 0x80:
            std::snprintf(text, sizeof text, "note-off ch %u key %u vel %u", channel, data1, data2);
            break;
        case 0x90:
            std::snprintf(text, sizeof text, "note-on ch %u key %u vel %u", channel, data1, data2);
            break;
        case 0xA0:
            std::snprintf(text, sizeof text, "key-pressure ch %u key %u value %u", channel, data1,
                          data2);
            break;
        case 0xB0:
            std::snprintf(text, sizeof text, "control ch %u number %u value %u", channel, data1,
                          data2);
            break;
        case 0xC0:
            std::snprintf(text, sizeof text, "program ch %u number %u", channel, data1);
            break;
        case 0xD0:
            std::snprintf(text, sizeof text, "channel-pressure ch %u value %u", channel, data1);
            break;
        case 0xE0:
            // data2 holds the upper seven bits and data1 the lower seven, shown relative to the
            // centre: 0 and 64 give 8192 - 8192 = 0, 127 and 127 give 8191.
            std::snprintf(text, sizeof text, "pitch-bend ch %u value %d", channel,
                          static_cast<int>((data2 << 7) | (data1 & 0x7Fu)) - 8192);
            break;
        // System messages have no channel; the low four bits tell them apart, so the whole status
        // is shown.
        case 0xF0:
            std::snprintf(text, sizeof text, "system 0x%02X", status);
            break;
        default:
            std::snprintf(text, sizeof text, "no status byte (0x%02X)", status);
            break;
    }
    return text;
}

std::string messageHex(uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", word);
    return text;
}

}  // namespace modhost
