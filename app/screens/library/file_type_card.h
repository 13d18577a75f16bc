#pragma once
// The card a file shows where none of its pages or its image can: an
// optional glyph, the file's type tag in its colour, its name and an open
// button. The document screen and the files list's detail pane each give
// it their names, sizes and open action.
#include <QColor>
#include <QString>

#include <functional>

class QWidget;

namespace orvel {

struct FileTypeCardOptions {
    QString cardName;
    // The tag's name is namePrefix + "-tag", the open button's namePrefix + "-open".
    QString namePrefix;
    QWidget* glyph = nullptr; // shown above the tag when given
    int spacing = 12;
    int tagSize = 28;
    int nameLines = 3;
    std::function<QColor(const QWidget*)> nameInk;
    // Given the card; runs on a click of the open button.
    std::function<void(QWidget*)> onOpen;
};

QWidget* fileTypeCard(QWidget* context, const QString& file, FileTypeCardOptions options);

} // namespace orvel
