#pragma once
// A page of text in a whole embedded TrueType font (DejaVu Sans, from
// Debian's fonts-dejavu-core, which tools/setup installs), hand-written; with
// withForm the page also has a text field that types in that font, named by
// the field's /DA from the form's /DR. A compression subsets the font of the
// one without the form and keeps the other's whole. Empty when the font is
// not installed.
#include "support/pdf_file.h"

#include <QFile>

namespace orvel::testing {

inline const char* fieldFontPath()
{
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

inline QByteArray fieldFontPdf(bool withForm)
{
    QFile file(QString::fromLatin1(fieldFontPath()));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray program = file.readAll();
    const QByteArray length = QByteArray::number(program.size());
    const QByteArray content = "BT /F1 24 Tf 72 700 Td (Your name, please) Tj ET";
    return pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R"
            + QByteArray(withForm ? " /AcroForm << /Fields [6 0 R] /DR << /Font << /F1 4 0 R >> >>"
                                    " /DA (/F1 12 Tf 0 g) >>"
                                  : "")
            + " >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >>"
        " /Contents 5 0 R"
            + QByteArray(withForm ? " /Annots [6 0 R]" : "") + " >>",
        "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /Encoding /WinAnsiEncoding /FontDescriptor 7 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /DA (/F1 12 Tf 0 g) /F 4 /Rect [72 600 400 630]"
        " /P 3 0 R >>",
        "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] /ItalicAngle 0"
        " /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 8 0 R >>",
        "<< /Length " + length + " /Length1 " + length + " >>\nstream\n" + program + "\nendstream",
    });
}

} // namespace orvel::testing
