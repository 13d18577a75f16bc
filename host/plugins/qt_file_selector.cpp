#include "plugins/qt_file_selector.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QTreeView>

#include <algorithm>

namespace orvel::host {

namespace {

// The dialog's list as the language on screen reads it. The system names a
// file's type in English for most languages ("PDF document"): a file's kind
// is its extension with the catalogue's word for a file, a folder the
// catalogue's "Folder". A size ("2.93 KiB") and a date are isolated left to
// right, so a right-to-left list does not read "KiB 2.93".
class FileListTexts : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    static constexpr int sizeColumn = 1;
    static constexpr int typeColumn = 2;
    static constexpr int dateColumn = 3;

    QVariant data(const QModelIndex& index, int role) const override
    {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid()) {
            return QIdentityProxyModel::data(index, role);
        }
        if (index.column() == sizeColumn) {
            const QString size = QIdentityProxyModel::data(index, role).toString();
            return size.isEmpty() ? size : QChar(0x2066) + size + QChar(0x2069);
        }
        if (index.column() == dateColumn) {
            // The system's date names its month in English whatever the
            // language on screen: figures only, isolated as a size is.
            const QDateTime changed = files->lastModified(mapToSource(index));
            return changed.isValid()
                ? QChar(0x2066) + changed.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QChar(0x2069)
                : QString();
        }
        if (index.column() == typeColumn) {
            const QModelIndex source = mapToSource(index);
            if (files->isDir(source)) {
                return QCoreApplication::translate("QAbstractFileIconProvider", "Folder");
            }
            const QString suffix = QFileInfo(files->fileName(source.siblingAtColumn(0))).suffix();
            if (suffix.isEmpty()) {
                return QCoreApplication::translate("QAbstractFileIconProvider", "File");
            }
            return QCoreApplication::translate("OrvelFileDialog", "%1 file").arg(suffix.toUpper());
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// Qt's own dialog at a size its four columns fit in (within the screen), its
// list told in the language on screen. Qt's own stands in for the platform's
// wherever the platform has none, asked for or not; a platform's dialog
// takes neither the model nor the size.
void dress(QFileDialog* dialog)
{
    dialog->setProxyModel(new FileListTexts(dialog));
    QSize size(960, 600);
    if (const QScreen* screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen()) {
        const QSize room = screen->availableSize() * 9 / 10;
        size = size.boundedTo(room);
    }
    dialog->resize(size);
    if (auto* splitter = dialog->findChild<QSplitter*>(QStringLiteral("splitter"));
        splitter && splitter->count() == 2) {
        // Qt's side list is narrower than a usual home folder's name, which
        // right to left showed only its end.
        const int side = std::min(220, size.width() / 4);
        splitter->setSizes({side, size.width() - side});
    }
    if (auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        // The name takes what the size, kind and date leave.
        QHeaderView* header = list->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column) {
            header->setSectionResizeMode(column, QHeaderView::Interactive);
            header->resizeSection(column, column == 3 ? 170 : 120);
        }
    }
}

} // namespace

QtFileSelector::QtFileSelector(QWidget* parent) : QObject(parent), _parent(parent) {}

QString QtFileSelector::nameFilter(const QStringList& extensions, const QString& name)
{
    QStringList patterns;
    if (extensions.isEmpty()) {
        patterns << QStringLiteral("*");
    }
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
    openFilesNamed(QCoreApplication::translate("QFileDialog", "Files"), std::move(extensions), multiple,
                   std::move(done));
}

void QtFileSelector::openFilesNamed(QString filterName, QStringList extensions, bool multiple,
                                    std::function<void(QStringList)> done)
{
    auto* dialog = new QFileDialog(_parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog, !useNativeDialogs);
    dress(dialog);
    dialog->setDirectory(startFolder());
    dialog->setNameFilter(nameFilter(extensions, filterName));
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
    dress(dialog);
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
    dress(dialog);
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
