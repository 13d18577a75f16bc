#pragma once
// What the library screens' tests add to the home fixture: the files
// destination registered for each test and opened at a size, its shown
// parts, and the screenshots taken in either theme and in Arabic.
#include "app/screens/home/home_fixture.h"

#include "core/locale_controller.h"
#include "screens/library/files_screen.h"
#include "ui/workspace/workspace_controller.h"
#include "ui/workspace/workspace_destination.h"

#include <QAbstractButton>

#include <functional>

namespace orvel::testing {

// One screenshot: its name, theme, language and window size.
struct LibraryShot {
    const char* name;
    bool dark;
    bool arabic;
    QSize size;
};

class LibraryScreenTest : public HomeAppTest {
protected:
    void SetUp() override
    {
        registerFilesScreen();
        HomeAppTest::SetUp();
    }
    void TearDown() override
    {
        HomeAppTest::TearDown();
        setDestinationScreen(WorkspaceDestination::files, {});
    }
    // Opens the files destination in a window of size and waits until listed says so.
    FilesScreen* openFilesUntil(QSize size, const std::function<bool()>& listed)
    {
        scope->resize(size);
        QApplication::processEvents();
        runTask(app->workspace()->open(WorkspaceDestination::files));
        EXPECT_TRUE(waitUntil([&] { return screen() && listed(); }, 5000));
        return screen();
    }
    FilesScreen* screen() const { return app->findChild<FilesScreen*>(); }
    template <class T = QAbstractButton> T* part(const QString& name) const
    {
        // Replaced parts linger hidden until the event loop deletes them; new
        // ones show once it has run.
        QApplication::processEvents();
        for (T* found : screen()->findChildren<T*>(name)) {
            if (found->isVisibleTo(screen())) {
                return found;
            }
        }
        return nullptr;
    }
    // Takes on the theme and language of shot.
    void enterShot(const LibraryShot& shot)
    {
        setTheme(shot.dark);
        if (shot.arabic) {
            setLanguage(QStringLiteral("ar"));
        }
    }
    // Back to the default language and the light theme once the shots are taken.
    void endShots()
    {
        runTask(services->locale()->setLocale(std::nullopt));
        setTheme(false);
    }
};

} // namespace orvel::testing
