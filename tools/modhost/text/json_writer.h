// JSON for machines, written as it goes: objects and arrays laid out one member a line, or on
// one line where a record reads better that way.
#ifndef TOOLS_MODHOST_TEXT_JSON_WRITER_H
#define TOOLS_MODHOST_TEXT_JSON_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

// The text as a JSON string in double quotes. Well-formed UTF-8 stays as it is; every other byte
// outside printable ASCII is escaped as the code point of the same number, so that any text a
// module hands out gives valid JSON in valid UTF-8.
std::string jsonString(const std::string& text);

class JsonWriter {
  public:
    enum class Layout { Lines, OneLine };

    void beginObject(Layout layout = Layout::Lines);
    void endObject();
    void beginArray(Layout layout = Layout::Lines);
    void endArray();
    // The name of the next member of the open object.
    void key(const char* name);

    void value(const std::string& text);
    // null for a null text.
    void value(const char* text);
    void value(int64_t number);
    void value(double number, int decimals);
    void value(bool truth);
    void null();

    // The document so far; complete once every container is closed. Ends with a line end.
    std::string text() const { return text_ + "\n"; }

  private:
    void beforeValue();
    void begin(char open, Layout layout);
    void end(char close);

    struct Level {
        Layout layout;
        bool empty;
    };
    std::string text_;
    std::vector<Level> levels_;
    bool afterKey_ = false;
};

}  // namespace modhost

#endif
