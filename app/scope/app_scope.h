#pragma once
// The scope through which screens reach the service graph: a frame around the
// root view that holds the one AppServices. Looking services up never makes
// a view rebuild; in the application the one scope never changes.
//
// The scope also owns what the views of one window share with each other and
// with no other window: the file actions and library navigation the root view
// wires, the files handed to the next tool screen and the home's previews.
// They live as long as the scope; the views inside it go first. The scope
// and what it owns sit below ui/ and screens/ and include neither.
#include <QWidget>

#include <memory>

namespace orvel {

class AppServices;
class HomePreviewCache;
class ToolInput;
struct FileActionHooks;
struct LibraryNavigation;

class AppScope : public QWidget {
    Q_OBJECT
public:
    // Takes child into its layout; services must outlive the scope.
    AppScope(AppServices* services, QWidget* child, QWidget* parent = nullptr);
    ~AppScope() override;

    AppServices* services() const { return _services; }
    QWidget* child() const { return _child; }

    FileActionHooks& fileActions() const { return *_fileActions; }
    LibraryNavigation& libraryNavigation() const { return *_libraryNavigation; }
    ToolInput& toolInput() const { return *_toolInput; }
    HomePreviewCache& previews() const { return *_previews; }

    // The services of the nearest scope above context (dialog layers of the
    // window find the scope of their window). Throws ProgrammingError when
    // there is none: calling it outside the application's views is a fault
    // of the caller.
    static AppServices& of(const QWidget* context);
    // The nearest scope above context, found as of finds it; none outside
    // the application's views.
    static AppScope* find(const QWidget* context);

private:
    AppServices* _services;
    QWidget* _child;
    std::unique_ptr<FileActionHooks> _fileActions;
    std::unique_ptr<LibraryNavigation> _libraryNavigation;
    std::unique_ptr<ToolInput> _toolInput;
    std::unique_ptr<HomePreviewCache> _previews;
};

} // namespace orvel
