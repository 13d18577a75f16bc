#pragma once
// The one hand-made AcroForm document of the tests: one page with a text
// field ("name", at most 20 characters), a checkbox ("agree"), a
// multi-select list ("colors") and a nested text field ("address.street").
// The engine's own tests and the PDF service's tests both fill it.
#include "support/pdf_file.h"

namespace orvel::testing {

inline QByteArray acroFormPdf()
{
    return pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 7 0 R 8 0 R] >> >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R 6 0 R 7 0 R 9 0 R] >>",
        "<< /Length 5 >>\nstream\nBT ET\nendstream",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /TU (Your name) /MaxLen 20 /Q 1 /V (Ada) /Ff 2"
        " /Rect [50 700 250 720] /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Yes /AS /Yes /Ff 1 /Rect [50 650 70 670]"
        " /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Ch /T (colors) /Ff 2097152 /Opt [(red) (green) (blue)]"
        " /V [(red) (blue)] /Rect [50 500 200 600] /P 3 0 R >>",
        "<< /T (address) /Kids [9 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (street) /Parent 8 0 R /V (Main) /Rect [50 400 250 420]"
        " /P 3 0 R >>",
    });
}

} // namespace orvel::testing
