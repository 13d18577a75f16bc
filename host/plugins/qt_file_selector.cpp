#include "plugins/qt_file_selector.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace orvel::host {

QtFileSelector::QtFileSelector(QWidget* parent) : QObject(parent), _parent(parent) {}

QString QtFileSelector::nameFilter(const QStringList& extensions, const QString& name)
{
    if (extensions.isEmpty()) {
        return {};
    }
    QStringList patterns;
    for (const QString& e : extensions) {
        patterns << QStringLiteral("*.") + e.toLower() << QStringLiteral("*.") + e.toUpper();
    }
    // Brackets would end the name early in Qt's filter syntax.
    QString shown = name;
    shown.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
    return QStringLiteral("%1 (%2)").arg(shown.trimmed(), patterns.join(u' '));
}

QString QtFileSelector::startFolder() const
{
    if (!_lastFolder.isEmpty() && QFileInfo(_lastFolder).isDir()) {
        return _lastFolder;
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void QtFileSelector::remember(const QString& chosen)
{
    _lastFolder = QFileInfo(chosen).absolutePath();
}

void QtFileSelector::openFiles(QStringList extensions, bool multiple, std::function<void(QStringList)> done)
{
    openFilesNamed(QStringLiteral("Files"), std::move(extensions), multiple, std::move(done));
}

void QtFileSelector::openFilesNamed(QString filterName, QStringList extensions, bool multiple,
                                    std::function<void(QStringList)> done)
{
    auto* dialog = new QFileDialog(_parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog, !useNativeDialogs);
    dialog->setDirectory(startFolder());
    if (const QString filter = nameFilter(extensions, filterName); !filter.isEmpty()) {
        dialog->setNameFilter(filter);
    }
    // Right to left, the list of file types would draw the patterns after a
    // name in its words backwards ("(pdf *.PDF.*) الملفات"): the name alone says it.
    dialog->setOption(QFileDialog::HideNameFilterDetails, dialog->layoutDirection() == Qt::RightToLeft);
    QPointer<QtFileSelector> self = this;
    connect(dialog, &QFileDialog::finished, dialog, [self, dialog, done](int result) {
        const QStringList chosen = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
        if (self && !chosen.isEmpty()) {
            self->remember(chosen.first());
        }
        done(chosen);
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
    dialog->setDirectory(startFolder());
    dialog->selectFile(suggestedName);
    QPointer<QtFileSelector> self = this;
    connect(dialog, &QFileDialog::finished, dialog, [self, dialog, done](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (result != QDialog::Accepted || chosen.isEmpty()) {
            done(std::nullopt);
            return;
        }
        if (self) {
            self->remember(chosen.first());
        }
        done(chosen.first());
    });
    dialog->open();
}

void QtFileSelector::openFolder(QString title, std::function<void(std::optional<QString>)> done)
{
    auto* dialog = new QFileDialog(_parent, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setOption(QFileDialog::DontUseNativeDialog, !useNativeDialogs);
    dialog->setDirectory(startFolder());
    connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (result != QDialog::Accepted || chosen.isEmpty()) {
            done(std::nullopt);
            return;
        }
        done(chosen.first());
    });
    dialog->open();
}

} // namespace orvel::host
