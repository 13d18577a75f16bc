#pragma once
// The page editor of a signing request: one page of the PDF at a time, on
// which the sender drops the boxes each person fills or signs (a kind chip
// armed, then a tap on the page), selects, drags and deletes them, gives
// text and checkbox boxes a caption and a required flag, pages through the
// document and asks for another file. The boxes live in a list the request
// screen owns; the placer edits that list and its records in place and calls
// onChanged after every change. Positions are fractions of the displayed
// page (after its rotation), origin top left, y downwards; a box always lies
// inside its page. Each page is rendered once per file; a page that cannot
// be inspected or rendered keeps the default aspect and placeholder bars,
// unreported. Main thread only.
#include "services/signing/sign_field.h"
#include "ui/theme/orvel_colors.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QLineEdit;
class QAbstractButton;

namespace orvel {

class AppLocalizations;

struct PlacedField {
    int person = 0; // the person row who fills the box
    SignFieldKind kind = SignFieldKind::signature;
    int page = 0;
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    bool required = true;
    QString label;
};
using PlacedFieldList = QList<std::shared_ptr<PlacedField>>;

struct PlacerPerson {
    QString name; // the short name shown on the person's boxes
    PersonColor color;
};

// The size a new box of kind takes, as fractions of the displayed page.
QSizeF defaultBoxSize(SignFieldKind kind);
// The kind's label in the catalogue ("SIGN", "INITIALS", ...).
QString signKindLabel(SignFieldKind kind, const AppLocalizations& l10n);

class FieldPlacer : public QWidget {
    Q_OBJECT
public:
    static constexpr double defaultAspect = 0.7072135785007072;
    static constexpr int editableHeight = 440;
    static constexpr int readOnlyHeight = 400;
    static constexpr int fillEditorHeight = 64;
    static constexpr int labelLimit = 60;

    struct Options {
        QString file;
        QList<PlacerPerson> people;
        int active = 0;
        PlacedFieldList* fields = nullptr; // owned by the caller, outlives the placer
        std::function<void()> onChanged;
        std::function<void()> onReplace;
        bool editable = true;
    };

    explicit FieldPlacer(Options options, QWidget* parent = nullptr);
    ~FieldPlacer() override;

    // The request screen's rebuild: a new file inspects it again and returns
    // to the first page; the boxes stay where they are.
    void setFile(const QString& file);
    void setPeople(QList<PlacerPerson> people, int active);
    void setEditable(bool editable);
    // The caller changed the list itself (people removed, a template applied).
    void fieldsReplaced();

    QString file() const { return _options.file; }
    int page() const { return _page; }
    int pageCount() const { return _pageCount; }
    bool inspected() const { return _inspected; }
    double pageAspect(int page) const;
    std::optional<SignFieldKind> armed() const { return _armed; }
    std::shared_ptr<PlacedField> selected() const;
    bool hasImageOf(int page) const;
    // The page with its boxes, the fill editor's field and switch (null
    // while hidden), and the box widgets of the shown page.
    QWidget* pageView() const { return _pageView; }
    QLineEdit* labelField() const;
    QAbstractButton* requiredSwitch() const;
    QList<QWidget*> boxes() const;

    void arm(SignFieldKind kind);
    void goTo(int page);
    // A tap at point on the page view.
    void tapPage(QPointF point);
    void select(const std::shared_ptr<PlacedField>& field);
    // Moves field by delta page pixels, kept inside the page.
    void moveBy(const std::shared_ptr<PlacedField>& field, QPointF delta);
    void remove(const std::shared_ptr<PlacedField>& field);

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QCoro::Task<void> inspect(QPointer<FieldPlacer> self, QString file);
    static QCoro::Task<void> render(QPointer<FieldPlacer> self, QString file, int page, int width);
    void rebuildChips();
    void rebuildEditor();
    void rebuildBar();
    void refreshPage();
    void refreshHeight();
    void requestImage();
    void changed();
    const PlacerPerson* personOf(int index) const;
    int activeIndex() const;

    Options _options;
    int _page = 0;
    int _pageCount = 1;
    bool _inspected = false;
    bool _started = false;
    int _inspection = 0; // bumped per file, so a late answer for an old file is dropped
    QList<double> _aspects;
    std::optional<SignFieldKind> _armed;
    std::weak_ptr<PlacedField> _selected;
    std::weak_ptr<PlacedField> _editorFor;
    std::map<int, std::optional<QImage>> _images;

    QPointer<QWidget> _chips;
    QPointer<QWidget> _editor;
    QPointer<QWidget> _stage;
    QPointer<QWidget> _pageView;
    QPointer<QWidget> _bar;
};

} // namespace orvel
