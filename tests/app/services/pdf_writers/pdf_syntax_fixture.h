/*
 * Builds small PDF files byte by byte in one growing buffer, so a test knows at which offset an
 * object starts. Adding an object records its place in a map keyed by object number, and the two
 * cross-reference writers turn that map into a classic table or a stream. Objects therefore have
 * to be added before the table that lists them. Calling a writer again after more objects gives a
 * later section that repeats the earlier entries.
 */
#pragma once
// Hand-written PDF syntax for the reader and link writer tests: objects at
// known offsets, classic tables, cross-reference streams (optionally with the
// PNG "Up" predictor) and object streams.
#include <QByteArray>
#include <QList>

#include <map>
#include <utility>

namespace orvel::testing {

inline QByteArray zlibOf(const QByteArray& bytes)
{
    // Without the four length bytes the rest is a plain zlib stream, the form FlateDecode reads.
    return qCompress(bytes).mid(4); // qCompress prefixes the length
}

class PdfSyntax {
public:
    explicit PdfSyntax(QByteArray header = "%PDF-1.7\n") : out(std::move(header)) {}

    QByteArray out;

    qint64 add(qint64 num, const QByteArray& body, qint64 gen = 0)
    {
        const qint64 offset = out.size();
        // Adding a number again replaces its entry, so later tables point at the newest copy while
        // the old bytes stay in the buffer.
        _entries[num] = {1, offset, gen};
        out += QByteArray::number(num) + ' ' + QByteArray::number(gen) + " obj\n" + body + "\nendobj\n";
        return offset;
    }

    qint64 addStream(qint64 num, const QByteArray& dict, const QByteArray& data)
    {
        // Length counts the data alone, not the line break before endstream.
        return add(num, "<<" + dict + "/Length " + QByteArray::number(data.size()) + ">>\nstream\n" + data +
                            "\nendstream");
    }

    // Puts the members into object stream num (deflated).
    void addObjectStream(qint64 num, const QList<std::pair<qint64, QByteArray>>& members)
    {
        QByteArray head;
        QByteArray bodies;
        for (qsizetype i = 0; i < members.size(); ++i) {
            // Offsets count from the start of the bodies: members 5 "<<>>" and 6 "42" give the
            // head "5 0 6 5 ", so First is 8 and object 6 starts 5 bytes after it.
            head += QByteArray::number(members[i].first) + ' ' + QByteArray::number(bodies.size()) + ' ';
            bodies += members[i].second + ' ';
            _entries[members[i].first] = {2, num, i};
        }
        addStream(num,
                  "/Type/ObjStm/N " + QByteArray::number(members.size()) + "/First " +
                      QByteArray::number(head.size()) + "/Filter/FlateDecode",
                  zlibOf(head + bodies));
    }

    void free(qint64 num) { _entries[num] = {0, 0, 0}; }

    // A classic table over 0 .. highest number, then the trailer.
    qint64 table(const QByteArray& trailer)
    {
        const qint64 x = out.size();
        const qint64 size = _entries.empty() ? 1 : _entries.rbegin()->first + 1;
        out += "xref\n0 " + QByteArray::number(size) + "\n";
        for (qint64 n = 0; n < size; ++n) {
            const auto it = _entries.find(n);
            // A classic table cannot name an object inside an object stream, so such members are
            // listed as free, as gaps are. An entry of either kind is 20 bytes long, which readers
            // rely on to find one by its number.
            if (it == _entries.end() || it->second.type != 1) {
                out += "0000000000 65535 f \n";
            } else {
                out += QByteArray::number(it->second.a).rightJustified(10, '0') + ' ' +
                       QByteArray::number(it->second.b).rightJustified(5, '0') + " n \n";
            }
        }
        out += "trailer\n<<" + trailer + ">>\nstartxref\n" + QByteArray::number(x) + "\n%%EOF\n";
        return x;
    }

    // A cross-reference stream as object num with /W [1 4 2]; predictor:
    // PNG rows with the Up filter.
    qint64 xrefStream(qint64 num, const QByteArray& dict, bool predictor = false, bool index = true,
                      bool close = true)
    {
        const qint64 x = out.size();
        // Entered before the size is taken, so that the stream lists itself.
        _entries[num] = {1, x, 0};
        const qint64 size = _entries.rbegin()->first + 1;
        QByteArray rows;
        QByteArray previous(7, '\0');
        for (qint64 n = 0; n < size; ++n) {
            const auto it = _entries.find(n);
            const Entry e = it == _entries.end() ? Entry{0, 0, 0} : it->second;
            QByteArray row(7, '\0');
            row[0] = char(e.type);
            // Big-endian: offset 300 becomes 00 00 01 2C.
            for (int i = 0; i < 4; ++i) {
                row[1 + i] = char((e.a >> (8 * (3 - i))) & 0xFF);
            }
            row[5] = char((e.b >> 8) & 0xFF);
            row[6] = char(e.b & 0xFF);
            if (predictor) {
                QByteArray up(7, '\0');
                // The difference wraps at 256: 5 below 250 is stored as 11, and 250 + 11 gives 5
                // again.
                for (int i = 0; i < 7; ++i) {
                    up[i] = char((quint8(row[i]) - quint8(previous[i])) & 0xFF);
                }
                previous = row;
                // The leading 2 names the Up filter, so a stored row has 8 bytes although Columns
                // is 7.
                rows += char(2) + up;
            } else {
                rows += row;
            }
        }
        QByteArray d = "/Type/XRef/Size " + QByteArray::number(size) + "/W[1 4 2]" + dict;
        if (index) {
            d += "/Index[0 " + QByteArray::number(size) + "]";
        }
        d += "/Filter/FlateDecode";
        if (predictor) {
            d += "/DecodeParms<</Predictor 12/Columns 7>>";
        }
        addStream(num, d, zlibOf(rows));
        if (close) {
            out += "startxref\n" + QByteArray::number(x) + "\n%%EOF\n";
        }
        return x;
    }

private:
    // Type 0 is free, 1 lies at offset a with generation b, 2 lies in object stream a at index b.
    struct Entry {
        int type;
        qint64 a;
        qint64 b;
    };
    std::map<qint64, Entry> _entries;
};

} // namespace orvel::testing
