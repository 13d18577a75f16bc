#pragma once
// Tokenizer of the link writer's PDF reader over one window of bytes. A window
// that does not reach the end of the file is not final: wherever a value could
// go on past it, the lexer throws NeedMore and the caller retries with a larger
// window. On final data a value that is cut off is a FormatError.
#include "services/pdf_writers/pdf_object_values.h"

namespace orvel::pdfobj {

// The window ended before the value did; never leaves the reader.
struct NeedMore {};

class Lexer {
public:
    Lexer(const char* data, qsizetype size, bool final, qsizetype start = 0)
        : pos(start), _data(data), _size(size), _final(final)
    {
    }

    qsizetype pos; // the next byte to read

    Value readValue() { return readValue(0); }
    qint64 readInt();
    // A plain word (keyword or number) after white space.
    QByteArray readWord();
    // Whether "stream" follows after white space; does not move on.
    bool peekStream();
    // Skips white space and comments; false at the end of the data.
    bool skipWhite();

    qsizetype size() const { return _size; }
    bool final() const { return _final; }
    char at(qsizetype i) const { return _data[i]; }

private:
    const char* _data;
    qsizetype _size;
    bool _final;

    Value readValue(int depth);
    [[noreturn]] void endOfData() const;
    QByteArray word();
};

bool isWhite(char c);
bool isDelimiter(char c);

} // namespace orvel::pdfobj
