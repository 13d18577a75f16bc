#pragma once
// The link writer's small PDF reader. It reads a PDF through a random-access
// handle: the chain of cross-reference sections (classic tables, streams and
// hybrid files), single objects (also out of object streams), the streams it
// needs (FlateDecode with PNG predictors), the page tree with inherited
// attributes and a page's visible box and rotation. It reads only the bytes it
// needs and refuses encrypted documents.
//
// Failures are FormatError (damage, broken syntax, file errors), Unsupported
// (a feature it does not handle) and Encrypted. Every read is bounded: object
// windows grow to 256 MiB at most, tables are searched up to 64 MiB, inflated
// streams are capped, nesting and reference chains are limited, and a page
// walk refuses loops. Not thread-safe; one task uses one reader. The reader
// never closes the handle.
#include "services/pdf_writers/pdf_object_values.h"

#include <QIODevice>

#include <array>
#include <deque>
#include <map>
#include <set>

namespace orvel::pdfobj {

struct Entry {
    int type = 0;       // 0 free, 1 at a byte offset, 2 in an object stream
    qint64 offset = 0;  // type 1: byte offset; type 2: the object stream's number
    qint64 gen = 0;     // type 1: generation; type 2: index in the object stream
};

struct ObjStm {
    QByteArray data;
    std::vector<qint64> numbers;
    std::vector<qint64> offsets;
    qint64 first = 0;
};

struct Parsed {
    qint64 num = 0;
    Value value;
    std::optional<qint64> streamStart;
};

struct Page {
    qint64 num = 0;
    Dict dict;
    Dict attrs; // Rotate, MediaBox and CropBox as they apply, unresolved
};

struct Walk {
    std::map<qint64, Page> pages; // by 0-based page index
};

using Box = std::array<double, 4>; // x0 y0 x1 y1, x0 < x1 and y0 < y1

class PdfObjectReader {
public:
    // Reads the cross-reference chain and the trailer.
    static PdfObjectReader open(QIODevice* file);

    Value getObject(qint64 num);
    Value deref(Value value);
    Walk pages(const std::set<qint64>& wanted);
    std::pair<Box, int> geometry(const Page& page);
    std::vector<double> numbers(const Value& value, std::optional<size_t> count = std::nullopt);
    // The object number from which new objects are numbered.
    qint64 size() const;

    qint64 length = 0;
    std::map<qint64, Entry> xref;
    Dict trailer;
    qint64 startXref = 0;
    bool usesXrefStreams = false;

private:
    explicit PdfObjectReader(QIODevice* file) : _file(file) {}

    QByteArray read(qint64 offset, qint64 count);
    void record(qint64 num, Entry entry);
    std::pair<Dict, bool> section(qint64 offset);
    Dict streamSection(qint64 offset);
    template <typename Parse>
    auto lexAt(qint64 offset, Parse parse);
    Parsed parseObjectAt(qint64 offset);
    const ObjStm& objStm(qint64 num);
    QByteArray streamBytes(const Dict& dict, qint64 start);
    QByteArray decode(const Dict& dict, QByteArray bytes);

    QIODevice* _file;
    std::deque<std::pair<qint64, ObjStm>> _objStms; // oldest first, at most 4
    std::set<qint64> _loadingObjStms;                 // guards streams whose /Length lives in themselves
};

} // namespace orvel::pdfobj
