#include "core/programming_error.h"
#include "scope/app_scope.h"

#include "scope/file_action_hooks.h"
#include "scope/home_preview_cache.h"
#include "scope/library_navigation.h"
#include "scope/tool_input.h"

#include <gtest/gtest.h>

using namespace orvel;

// What a window's views share belongs to that window alone: two scopes side
// by side never see each other's, and a view finds its own window's from
// anywhere inside it (a layer over the scope in the same window included).
TEST(AppScope, EachWindowOwnsWhatItsViewsShare)
{
    QWidget window;
    auto* firstView = new QWidget;
    auto* firstInner = new QWidget(firstView);
    auto* firstScope = new AppScope(nullptr, firstView, &window);
    AppScope& first = *firstScope;
    auto* secondView = new QWidget;
    AppScope second(nullptr, secondView);

    first.toolInput().set({QStringLiteral("/d/a.pdf")});
    EXPECT_TRUE(second.toolInput().pending().isEmpty());
    EXPECT_NE(&first.previews(), &second.previews());

    QStringList opened;
    first.libraryNavigation().openFile = [&](QWidget*, QString file) { opened << file; };
    first.fileActions().folderLabel = [](const QString&) { return QStringLiteral("first"); };
    EXPECT_EQ(AppScope::find(firstInner), &first);
    EXPECT_EQ(AppScope::find(secondView), &second);
    LibraryNavigation::of(firstInner).openFile(firstInner, QStringLiteral("/d/a.pdf"));
    EXPECT_EQ(opened, QStringList{QStringLiteral("/d/a.pdf")});
    EXPECT_FALSE(LibraryNavigation::of(secondView).openFile);
    ASSERT_TRUE(FileActionHooks::of(firstInner).folderLabel);
    EXPECT_EQ(FileActionHooks::of(firstInner).folderLabel(QString()), QStringLiteral("first"));
    EXPECT_FALSE(FileActionHooks::of(secondView).folderLabel);

    auto* layer = new QWidget(&window);
    EXPECT_EQ(AppScope::find(layer), &first);
}

TEST(AppScope, ViewsOutsideAnyScopeFindEmptyTables)
{
    QWidget loose;
    EXPECT_EQ(AppScope::find(&loose), nullptr);
    EXPECT_EQ(AppScope::find(nullptr), nullptr);
    EXPECT_FALSE(FileActionHooks::of(&loose).openFile);
    EXPECT_FALSE(LibraryNavigation::of(&loose).openTool);
    EXPECT_THROW(AppScope::of(&loose), ProgrammingError);
}
