/*
 * Asks the user what to do with a set of files and reports the answer through a callback. Each
 * call builds a new dialog, opens it and returns at once, so the answer arrives later. A clicked
 * button ends the dialog with a number, which the finished handler turns back into a Choice for
 * done.
 */
#include "plugins/qt_share_sheet.h"

#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel::host {

QtShareSheet::QtShareSheet(QWidget* parent) : QObject(parent), _parent(parent) {}

void QtShareSheet::share(QStringList files, Texts texts, std::function<void(Choice)> done)
{
    auto* dialog = new QDialog(_parent);
    dialog->setObjectName(QStringLiteral("orvelShareSheet"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(texts.title);
    dialog->setMinimumWidth(320);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(8);
    QStringList names;
    for (const QString& file : files) {
        names << QFileInfo(file).fileName();
    }
    auto* heading = new QLabel(names.join(u'\n'), dialog);
    heading->setObjectName(QStringLiteral("shareFiles"));
    heading->setWordWrap(true);
    // Left to guess, QLabel could take a file name such as "<b>a</b>.pdf" for rich text and hide
    // its tags.
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading);
    layout->addSpacing(4);

    // Each choice ends the dialog with its own result code (1 + its value).
    const auto addChoice = [&](const QString& label, Choice choice, const char* name) {
        auto* button = new QPushButton(label, dialog);
        button->setObjectName(QString::fromLatin1(name));
        // Push buttons in a QDialog are auto-default unless told otherwise, so Enter could set off
        // a choice.
        button->setAutoDefault(false);
        // The added 1 keeps a choice of value 0 apart from QDialog::Rejected, which is 0 as well.
        connect(button, &QPushButton::clicked, dialog, [dialog, choice] { dialog->done(1 + int(choice)); });
        layout->addWidget(button);
    };
    addChoice(texts.saveCopy, Choice::saveCopy, "shareSaveCopy");
    addChoice(texts.showInFolder, Choice::showInFolder, "shareShowInFolder");
    addChoice(texts.copyPath, Choice::copyPath, "shareCopyPath");
    addChoice(texts.email, Choice::email, "shareEmail");
    auto* close = new QPushButton(texts.close, dialog);
    close->setObjectName(QStringLiteral("shareClose"));
    close->setProperty("orvelButton", QStringLiteral("text"));
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    layout->addSpacing(4);
    layout->addWidget(close, 0, Qt::AlignRight);

    connect(dialog, &QDialog::finished, dialog, [done](int result) {
        // Close and Escape both reject with 0, hence dismissed; a result of 3 gives the Choice of
        // value 2.
        done(result <= 0 ? Choice::dismissed : static_cast<Choice>(result - 1));
    });
    dialog->open();
}

} // namespace orvel::host
