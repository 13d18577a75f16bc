#pragma once
// Finding a worksheet's sheetData element in its stored bytes, so the reader
// and the writer agree on where the cells are without parsing the rest.
#include <QByteArrayView>

#include <optional>

namespace orvel {

// Where the tag whose name starts at nameAt begins: "<name" or "<p:name",
// "</" for a closing tag; -1 when the name is not a tag's name there.
qsizetype xmlTagStart(QByteArrayView text, qsizetype nameAt, bool closing);

struct SheetDataSpan {
    qsizetype start = 0; // the opening tag's '<'
    qsizetype end = 0;   // after the closing tag's '>' (the opening tag's when self-closing)
    bool selfClosing = false;
};

// The first sheetData element; none without an opening tag. Throws the
// corrupt-file error when it is opened and never closed.
std::optional<SheetDataSpan> sheetDataSpan(QByteArrayView text);

} // namespace orvel
