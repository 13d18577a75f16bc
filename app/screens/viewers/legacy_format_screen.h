#pragma once
// The notice for a file Orvel does not show: the old office formats DOC, XLS
// and PPT ("save it as .docx"), whose one action opens the file in another
// app, and programs and scripts (any type other than doc, xls and ppt shows
// that notice), which Orvel never hands to the desktop: they get no action.
#include "core/document_type.h"

#include <QString>
#include <QWidget>

class QPushButton;

namespace orvel {

class ViewerTitleBar;

class LegacyFormatScreen : public QWidget {
    Q_OBJECT
public:
    LegacyFormatScreen(QString file, DocumentType type, QWidget* parent = nullptr);

    const QString& file() const { return _file; }
    // ".doc", ".xls" or ".ppt"; empty for a program.
    QString oldExtension() const;
    QString heading() const;
    QString body() const;
    QPushButton* openButton() const { return _open; }
    ViewerTitleBar* titleBar() const { return _bar; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _file;
    DocumentType _type;
    ViewerTitleBar* _bar;
    QPushButton* _open;
};

} // namespace orvel
