#pragma once
// Where an image sits on a PDF page: positions and width are fractions of
// the page as displayed (after its rotation), from the top left corner. The
// height is not stored: as a fraction of the page height it is
// w × pageAspect ÷ aspect. The on-page box changes x, y and w while the user
// drags; page, file and aspect stay. Plus the automatic marks: stamps
// stacked beside a signature and initials in the corner of every page.
#include <QList>
#include <QSet>
#include <QString>

namespace orvel {

struct SignaturePlacement {
    int page = 0;
    QString file;
    double aspect = 1; // the image's width ÷ height
    double x = 0;
    double y = 0;
    double w = 0;

    double heightOn(double pageAspect) const { return w * pageAspect / aspect; }
};

// The index-th stamp (from 0) beside anchor: 0.22 of the page wide, right
// edges aligned, stacked below the anchor a quarter stamp height apart, or
// above it when the stack would leave the page.
SignaturePlacement markBeside(const SignaturePlacement& anchor, double aspect, const QString& file, int index,
                              double pageAspect);

// One placement of file in the bottom right corner of every page not in
// markedPages, 0.12 of the page wide and 4 % of its height above the bottom.
QList<SignaturePlacement> initialsOnEveryPage(const QString& file, const QList<double>& pageAspects,
                                              const QSet<int>& markedPages, double aspect);

} // namespace orvel
