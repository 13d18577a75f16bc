#pragma once
// PdfPageTree mends page-tree nodes whose /Kids is an indirect reference to an
// array, without the PDF engine: it reads the classic cross-reference table
// with its own small reader, walks the tree from the catalogue and appends the
// nodes with their arrays written inline, as an incremental update of a copy.
// The source is only read. Synchronous and self-contained: meant to run in a
// background worker over two paths.
#include <QString>

namespace orvel {

class PdfPageTree {
public:
    // True when a repaired copy was written to target. Never throws: anything
    // it cannot handle (cross-reference streams, encryption, damage) is false.
    // A partly written target stays for the caller to delete.
    static bool inlineKids(const QString& source, const QString& target);
};

} // namespace orvel
