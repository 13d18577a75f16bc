// The PDF service's operations over one PDF, each output checked (see
// pdf_corpus_ops.cpp); pdf_corpus_check runs them with --operations.
#pragma once

#include <QString>

namespace pdf_corpus_ops {

// The operations in the order they run and report.
inline constexpr const char* operationNames[]
    = {"compress", "rotate", "split", "merge", "watermark", "page numbers", "protect", "unlock"};

// Prints one line per operation on standard output.
void runOperations(const QString& file);

} // namespace pdf_corpus_ops
