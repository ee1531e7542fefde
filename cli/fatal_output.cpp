/*
 * Builds the end of a fatal run's output from FatalFacts. FatalOutTail continues a JSON document
 * that is already begun and still open, and FatalErrLine makes the line for stderr. Both push
 * their text through a Writer over the caller's buffer, which drops what does not fit, and return
 * the length written. No terminating zero is added, so the caller needs that length.
 */
#include "cli/fatal_output.h"

#include "cli/cli.h"
#include "text/decimal.h"

namespace cli {

namespace {

class Writer {
public:
    Writer(char* buffer, size_t size) : buffer_(buffer), size_(size) {}
    Writer& Put(const char* text) {
        for (; *text; ++text) Char(*text);
        return *this;
    }
    Writer& Char(char c) {
        // Past the end, characters are dropped and length_ stays at size_: with size 4, "null,"
        // leaves "null" and a length of 4.
        if (length_ < size_) buffer_[length_++] = c;
        return *this;
    }
    Writer& Unsigned(uint32_t value) {
        char digits[text::kMaxDecimalDigits];
        const int count = text::DecimalDigits(value, digits);
        for (int i = 0; i < count; ++i) Char(digits[i]);
        return *this;
    }
    // A JSON string, escaped as the document's renderer escapes it.
    Writer& JsonString(const char* text) {
        Char('"');
        for (; *text; ++text) {
            // Unsigned, since a UTF-8 byte such as 0xC3 would be negative as a signed char and
            // pass the test for control characters below.
            const unsigned char c = static_cast<unsigned char>(*text);
            switch (c) {
            case '"': Put("\\\""); break;
            case '\\': Put("\\\\"); break;
            case '\b': Put("\\b"); break;
            case '\f': Put("\\f"); break;
            case '\n': Put("\\n"); break;
            case '\r': Put("\\r"); break;
            case '\t': Put("\\t"); break;
            default:
                if (c < 0x20) {
                    Put("\\u00").Char("0123456789abcdef"[c >> 4]).Char("0123456789abcdef"[c & 0xF]);
                } else {
                    Char(static_cast<char>(c));
                }
            }
        }
        return Char('"');
    }
    Writer& JsonStringOrNull(const char* text) { return text ? JsonString(text) : Put("null"); }
    size_t Length() const { return length_; }

private:
    char* buffer_;
    size_t size_;
    size_t length_ = 0;
};

}  // namespace

size_t FatalOutTail(bool json, const FatalFacts& facts, char* buffer, size_t size, bool compact) {
    if (!json) return 0;
    // Where the indented document breaks its lines, and where the one-line
    // document does not.
    const char* const member = compact ? "," : ",\n    ";
    Writer out(buffer, size);
    out.Put(compact ? ",\"exception\":{" : ",\n  \"exception\": {\n    ");
    out.Put(compact ? "\"operation\":" : "\"operation\": ").JsonStringOrNull(facts.operation);
    out.Put(member).Put(compact ? "\"message\":" : "\"message\": ").JsonString(facts.message);
    out.Put(member).Put(compact ? "\"code\":" : "\"code\": ");
    if (facts.hasCode)
        out.Unsigned(facts.code);
    else
        out.Put("null");
    out.Put(member).Put(compact ? "\"thread\":" : "\"thread\": ").JsonString(facts.libraryThread ? "library" : "probe");
    // Closes the exception object, then the document itself.
    out.Put(compact ? "}}\n" : "\n  }\n}\n");
    return out.Length();
}

size_t FatalErrLine(const FatalFacts& facts, char* buffer, size_t size) {
    Writer err(buffer, size);
    err.Put(kProgramName).Put(": ");
    // A null operation drops its part together with the colon; message has no such test and must
    // not be null.
    if (facts.operation) err.Put(facts.operation).Put(": ");
    return err.Put(facts.message).Char('\n').Length();
}

}  // namespace cli
