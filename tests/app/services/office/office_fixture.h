/*
 * Builds small office packages in memory, so the tests that need them can state their XML inline.
 * The package builders wrap the caller's fragments in the fixed parts of a format and pass the
 * list to makeZip, which writes a real ZIP through libzip and returns its bytes. Fragments are
 * pasted in unescaped, so a caller has to pass well-formed XML unless a broken package is the
 * point. The finished bytes can still be altered by withDeclaredSizes, and problemOf turns the
 * exception of a failing call into a value to compare.
 */
#pragma once
// Office packages for the reader tests, zipped with libzip from a few XML
// strings, and the little ODF/XLSX skeletons they wrap.
#include "services/office/office_preview_exception.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <utility>

#include <gtest/gtest.h>

#include <zip.h>

namespace orvel::testing {

// The problem of the OfficePreviewException that body throws.
inline OfficePreviewProblem problemOf(const std::function<void()>& body)
{
    // Only OfficePreviewException is caught; an exception of another type passes on to the calling
    // test.
    try {
        body();
    } catch (const OfficePreviewException& error) {
        return error.problem();
    }
    // The value returned below is also a genuine problem, so the recorded failure is what tells
    // "nothing was thrown" from a real failed.
    ADD_FAILURE() << "no OfficePreviewException";
    return OfficePreviewProblem::failed;
}

using ZipParts = QList<std::pair<QString, QByteArray>>;

// Parts are added in list order, and a later part of the same name replaces the earlier one. The
// extra parts of odt and xlsx can therefore override a skeleton part. With store set, entries stay
// uncompressed and their content stands in the bytes as it was given.
inline QByteArray makeZip(const ZipParts& parts, bool store = false)
{
    // The folder is deleted when this object goes out of scope, which is after the return value
    // has been read from the file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package.zip"));
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, bytes] : parts) {
        // libzip copies nothing until close: keep the buffers alive by copying
        // them into memory it frees itself. It takes no buffer of an empty
        // entry, so none is made.
        void* copy = nullptr;
        if (!bytes.isEmpty()) {
            copy = malloc(size_t(bytes.size()));
            memcpy(copy, bytes.constData(), size_t(bytes.size()));
        }
        // The last argument hands the copy over to libzip, which then frees it; it must not be
        // freed here too. An empty part passes null, length 0 and no ownership.
        zip_source_t* source = zip_source_buffer(archive, copy, zip_uint64_t(bytes.size()), copy != nullptr);
        const zip_int64_t index = zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (store) {
            zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        }
    }
    // Only closing reads the buffers and writes the archive, so the file must not be read before
    // this.
    zip_close(archive);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Sets the uncompressed size that the central directory declares for every
// entry (the reader judges a package by these before inflating).
inline QByteArray withDeclaredSizes(QByteArray zip, quint32 size)
{
    // The signature marks a central directory header, and the search goes on behind its 4 bytes.
    // Local headers and the compressed data keep their values, so only the declaration changes.
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
        for (int k = 0; k < 4; ++k) {
            // The uncompressed size lies 24 bytes into the header, lowest byte first: 0x01020304
            // is written as 04 03 02 01.
            zip[at + 24 + k] = char((size >> (8 * k)) & 0xFF);
        }
    }
    return zip;
}

// A minimal word-processing package of this body that the office suite converts.
inline QByteArray docxOfBody(const QByteArray& body)
{
    // Content types, root relationship and document part have to agree on the path
    // word/document.xml; a change to one needs the same change in the others.
    return makeZip({
        {QStringLiteral("[Content_Types].xml"),
         "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
        {QStringLiteral("_rels/.rels"),
         "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"word/document.xml\"/></Relationships>"},
        {QStringLiteral("word/document.xml"),
         "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
         "<w:body>" + body + "</w:body></w:document>"},
    });
}

// An OOXML package whose parts lie where its relationships say, under any
// names: rootTarget is what _rels/.rels points to, and parts holds the rest
// (relationship parts included).
inline QByteArray packageWithRoot(const QByteArray& rootTarget, ZipParts parts)
{
    // The list is taken by value, so the caller's own copy does not gain this part.
    parts.prepend(
        {QStringLiteral("_rels/.rels"),
         "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\""
             + rootTarget + "\"/></Relationships>"});
    return makeZip(parts);
}

// A relationships part with a single entry and no namespace or type. The target is relative to the
// folder of the part that owns it: "../Grid/S.xml" beside Book/Main.xml means Grid/S.xml.
inline QByteArray relationshipsTo(const QByteArray& target)
{
    return "<Relationships><Relationship Id=\"rId1\" Target=\"" + target + "\"/></Relationships>";
}

inline QByteArray docx(const QByteArray& paragraphText)
{
    // One paragraph with one run, so a bare & or < in the text would break the XML.
    return docxOfBody("<w:p><w:r><w:t>" + paragraphText + "</w:t></w:r></w:p>");
}

// The body must bring its own element, such as office:text, since only office:body is put around
// it. Prefixes outside those declared here would leave the XML unbound.
inline QByteArray odfContent(const QByteArray& officeBody, const QByteArray& automaticStyles = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
           "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
           "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
           "xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\">"
           "<office:automatic-styles>"
        + automaticStyles + "</office:automatic-styles><office:body>" + officeBody
        + "</office:body></office:document-content>";
}

inline QByteArray odt(const QByteArray& text, const QByteArray& styles = {}, ZipParts extra = {})
{
    // The mimetype part comes first, where ODF expects it.
    ZipParts parts{{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text"},
                   {QStringLiteral("content.xml"), odfContent("<office:text>" + text + "</office:text>", styles)}};
    parts.append(extra);
    return makeZip(parts);
}

// The first argument fills the whole worksheet element, so it includes the sheetData tags and may
// add siblings such as dimension or mergeCells. The skeleton has no content types and no root
// relationship, unlike docxOfBody.
inline QByteArray xlsx(const QByteArray& sheetData, const QByteArray& sharedStrings = {}, const QByteArray& styles = {},
                       ZipParts extra = {})
{
    ZipParts parts{
        {QStringLiteral("xl/workbook.xml"),
         "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
         "<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {QStringLiteral("xl/worksheets/sheet1.xml"), "<worksheet>" + sheetData + "</worksheet>"},
    };
    // Both optional parts are left out when empty, so a test can also cover a workbook that has
    // none.
    if (!sharedStrings.isEmpty()) {
        parts.append({QStringLiteral("xl/sharedStrings.xml"), "<sst>" + sharedStrings + "</sst>"});
    }
    if (!styles.isEmpty()) {
        parts.append({QStringLiteral("xl/styles.xml"), "<styleSheet>" + styles + "</styleSheet>"});
    }
    parts.append(extra);
    return makeZip(parts);
}

} // namespace orvel::testing
