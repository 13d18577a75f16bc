#pragma once
// A themed window holding an AppScope over real services in a temporary
// folder, with helpers to find and drive the dialog routes opened on it.
#include "core/preference_store.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "services/library/library_service.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/kit/file_thumb.h"

#include "../kit/kit_fixture.h"
#include "support/offline_addresses.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <memory>

namespace orvel::testing {

class LibraryUiTest : public TempDirTest {
protected:
    void SetUp() override { open(OrvelApp::desktopLight()); }
    void TearDown() override
    {
        kit.reset();
        runTask(services->preferences()->flush());
        services.reset();
    }
    void open(const OrvelTheme& theme)
    {
        kit.reset();
        if (!services) {
            AppServicesOptions o;
            o.preferencesFolder = path(QStringLiteral("private"));
            o.folders = StorageFolders::under(tempDir.path());
            o.backendUrl = closedBackendUrl();
            o.legalDomain = closedLegalDomain();
            services = std::make_unique<AppServices>(o);
            runTask(services->storage()->initialize());
        }
        kit = std::make_unique<KitWindow>(theme);
        context = new QWidget;
        scope = new AppScope(services.get(), context);
        wire(*scope);
        kit->hold(scope, {900, 700});
    }
    // Sets what a test needs on each new window's scope.
    virtual void wire(AppScope&) {}
    QString lib(const QString& relative) const { return QDir(services->storage()->libraryRoot()).filePath(relative); }
    QString touch(const QString& relative, const QByteArray& bytes = "x") const
    {
        const QString file = lib(relative);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return file;
    }
    LibraryEntry entryOf(const QString& file) { return *runTask(services->library()->entryFor(file)); }

    // The dialog of the current route, once one of kind is shown.
    QDialog* current(const char* kind)
    {
        QDialog* found = nullptr;
        waitUntil([&] {
            found = nullptr;
            for (auto* overlay : kit->window->findChildren<DialogOverlay*>()) {
                if (overlay->isCurrent() && overlay->dialog() && overlay->isVisible()) {
                    QDialog* d = overlay->dialog();
                    if (d->property("orvelSheetKind").toString() == QLatin1String(kind) ||
                        d->property("orvelDialogKind").toString() == QLatin1String(kind)) {
                        found = d;
                    }
                }
            }
            return found != nullptr;
        }, 3000);
        return found;
    }
    static QPushButton* buttonNamed(QWidget* dialog, const QString& text)
    {
        for (auto* b : dialog->findChildren<QPushButton*>()) {
            if (b->text() == text || b->text().startsWith(text + QStringLiteral("  "))) {
                return b;
            }
        }
        return nullptr;
    }
    static QStringList labelsOf(QWidget* dialog, const char* objectName)
    {
        QStringList labels;
        for (auto* b : dialog->findChildren<QPushButton*>(QString::fromLatin1(objectName))) {
            labels << b->text();
        }
        return labels;
    }
    QImage grabWindow() const
    {
        // The route's layouts run first; a thumbnail decoding on a worker is
        // then waited for, and what its picture queued runs too.
        drainEvents();
        EXPECT_TRUE(waitUntil([&] {
            const QList<FileThumb*> thumbs = kit->window->findChildren<FileThumb*>();
            return std::none_of(thumbs.begin(), thumbs.end(), [](const FileThumb* t) { return t->isDecoding(); });
        }));
        drainEvents();
        return kit->window->grab().toImage();
    }

    std::unique_ptr<AppServices> services;
    std::unique_ptr<KitWindow> kit;
    QWidget* context = nullptr;
    AppScope* scope = nullptr; // the window's, held by kit
};

} // namespace orvel::testing
