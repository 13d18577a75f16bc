#pragma once
// The bar across the top of the desktop frame, 40 high. From the leading
// edge: the home tab, one tab per open tool and document in the order they
// opened (in a strip that scrolls sideways a whole tab at a time once it runs
// out of room, with a key on either side that steps it, and shows only whole
// tabs), the open-file key right
// after the last tab, and at the trailing end the cloud key (only while the
// cloud service offers a provider and the cloud backup screen can be opened)
// and the command palette's search box. It
// follows openDocuments, desktopCurrentFile and the controller's route
// changes. Main thread only.
#include <QFont>
#include <QPointer>
#include <QWidget>

#include <QAbstractButton>
class QHBoxLayout;
class QScrollArea;

namespace orvel {

class WorkspaceController;

class DesktopTabBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 40;
    static constexpr int tabMaxWidth = 230;
    static constexpr int tabHeight = 33;
    static constexpr int searchWidth = 260;
    static constexpr int searchHeight = 28;

    explicit DesktopTabBar(WorkspaceController* controller, QWidget* parent = nullptr);

    // The tabs in order, the home tab first; a tab is checked while selected.
    QList<QAbstractButton*> tabs() const;
    // The first tool's tab, while there is one.
    QAbstractButton* toolTab() const { return _toolTab; }
    QAbstractButton* openKey() const { return _openKey; }
    QAbstractButton* cloudKey() const { return _cloudKey; }
    QAbstractButton* searchBox() const { return _searchBox; }
    // The room the search box gives its hint (cut beyond it) and the hint's font.
    double searchHintWidth() const;
    QFont searchHintFont() const;
    QScrollArea* strip() const { return _strip; }
    // The keys beside the strip that step it, shown while not every tab fits.
    QAbstractButton* scrollBackKey() const { return _scrollBack; }
    QAbstractButton* scrollForwardKey() const { return _scrollForward; }

    void rebuild();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuildTabs();
    void updateCloudKey();
    void fitStrip();
    // The tabs in the scrolling strip: the tool page's, then the documents'.
    QList<QAbstractButton*> stripTabs() const;

    QPointer<WorkspaceController> _controller;
    QAbstractButton* _homeTab = nullptr;
    QScrollArea* _strip = nullptr;
    QWidget* _stripContent = nullptr;
    QHBoxLayout* _stripLayout = nullptr;
    QAbstractButton* _toolTab = nullptr;
    QAbstractButton* _scrollBack = nullptr;
    QAbstractButton* _scrollForward = nullptr;
    QList<QAbstractButton*> _documentTabs;
    QAbstractButton* _openKey = nullptr;
    QAbstractButton* _cloudKey = nullptr;
    QAbstractButton* _searchBox = nullptr;
    // The strip's tab shown first, the selected one (-1:
    // none), and whether the next fit brings the selected one into view.
    int _firstShown = 0;
    int _selectedTab = -1;
    bool _revealSelected = false;
    bool _servicesConnected = false;
};

} // namespace orvel
