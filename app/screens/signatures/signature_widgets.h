#pragma once
// Small pieces the signature screens share: their painted glyphs, a round
// glyph button, the screens' header row and the bottom sheet of choices.
#include <QAbstractButton>
#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace orvel {

enum class SignatureGlyph { back, undo, check, plus, star, edit, bin, event, shortText, badge, resize, close, signature };

void paintSignatureGlyph(QPainter& painter, SignatureGlyph glyph, const QRectF& rect, const QColor& color);

// A round button with a glyph; its tooltip is also its spoken name.
class SignatureGlyphButton : public QAbstractButton {
    Q_OBJECT
public:
    SignatureGlyphButton(SignatureGlyph glyph, const QString& tooltip, std::function<void()> onTap, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SignatureGlyph _glyph;
};

// A header row: the back button (leaves the page without a result), the
// title, then the actions. The title label is named "<name>Title".
QWidget* signatureHeader(const QString& name, const QString& title, QList<QWidget*> actions, QWidget* parent);

struct SheetChoice {
    SignatureGlyph glyph;
    QString title;
    QString subtitle;
    bool destructive = false;
    // The button's object name.
    QString name;
};

// Shows the choices in a bottom sheet; the index chosen, or none when the
// sheet was dismissed. Resumes after the sheet has closed.
QCoro::Task<std::optional<int>> showChoiceSheet(QPointer<QWidget> context, QString name, QList<SheetChoice> choices);

} // namespace orvel
