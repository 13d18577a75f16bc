#include "plugins/qt_file_selector.h"

#include <QFileDialog>

namespace orvel::host {

QtFileSelector::QtFileSelector(QWidget* parent) : QObject(parent), _parent(parent) {}

QString QtFileSelector::nameFilter(const QStringList& extensions)
{
    if (extensions.isEmpty()) {
        return {};
    }
    QStringList patterns;
    for (const QString& e : extensions) {
        patterns << QStringLiteral("*.") + e.toLower() << QStringLiteral("*.") + e.toUpper();
    }
    return QStringLiteral("Files (%1)").arg(patterns.join(u' '));
}

void QtFileSelector::openFiles(QStringList extensions, bool multiple, std::function<void(QStringList)> done)
{
    auto* dialog = new QFileDialog(_parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog, !useNativeDialogs);
    if (const QString filter = nameFilter(extensions); !filter.isEmpty()) {
        dialog->setNameFilter(filter);
    }
    connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
        done(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
    });
    dialog->open();
}

void QtFileSelector::saveFile(QString title, QString suggestedName, std::function<void(std::optional<QString>)> done)
{
    auto* dialog = new QFileDialog(_parent, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog, !useNativeDialogs);
    dialog->selectFile(suggestedName);
    connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
        const QStringList chosen = dialog->selectedFiles();
        done(result == QDialog::Accepted && !chosen.isEmpty() ? std::optional<QString>(chosen.first()) : std::nullopt);
    });
    dialog->open();
}

} // namespace orvel::host
