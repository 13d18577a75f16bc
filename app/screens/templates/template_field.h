#pragma once
// One text field of a template form: its label above it, the editor (one
// line, or a multi-line editor lines to lines + 6 text lines high) and an
// optional supporting text under it that wraps to at most 3 lines. The
// screen keeps the field across its rebuilds, so typing keeps its place and
// focus; the texts are set anew on each rebuild (the language may change).
// Numeric fields accept only the characters of an amount.
#include <QString>
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;

namespace orvel {

class KitLabel;

class TemplateField : public QWidget {
    Q_OBJECT
public:
    TemplateField(const QString& key, int lines, bool numeric, QWidget* parent = nullptr);

    const QString& key() const { return _key; }
    int lines() const { return _lines; }
    QString text() const;
    // Replaces the text without reporting an edit.
    void setText(const QString& text);
    void setTexts(const QString& label, const QString& supporting);
    QString label() const;
    QString supportingText() const;
    // The one-line editor, or none for a multi-line field.
    QLineEdit* lineEdit() const { return _line; }
    QPlainTextEdit* textEdit() const { return _area; }
    QWidget* editor() const;

signals:
    // The user changed the text.
    void edited();

private:
    QString _key;
    int _lines;
    KitLabel* _label;
    KitLabel* _supporting;
    QLineEdit* _line = nullptr;
    QPlainTextEdit* _area = nullptr;
    bool _setting = false;
};

} // namespace orvel
