#pragma once
// The painted controls of the template flow: the step bar (one cell per
// step, numbered circles joined by lines, a check mark on the steps done),
// the font rows of the look step (the font's name over a line of sample text
// set in it) and the accent chips (a dot of the colour and its name).
#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

namespace orvel {

class TemplateStepBar : public QWidget {
    Q_OBJECT
public:
    // names: the step names (test keys), labels: their texts, in order.
    TemplateStepBar(QStringList names, QStringList labels, int current, int reached,
                    std::function<void(int)> onTap, QWidget* parent = nullptr);

    QAbstractButton* cell(int index) const { return _cells.value(index); }
    QSize sizeHint() const override;

private:
    QList<QAbstractButton*> _cells;
};

class TemplateFontRow : public QAbstractButton {
    Q_OBJECT
public:
    TemplateFontRow(QString family, QString label, QString sample, bool selected, std::function<void()> onTap,
                    QWidget* parent = nullptr);

    bool isSelected() const { return _selected; }
    const QString& sample() const { return _sample; }
    bool sampleRightToLeft() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _family;
    QString _label;
    QString _sample;
    bool _selected;
};

class TemplateColourChip : public QAbstractButton {
    Q_OBJECT
public:
    TemplateColourChip(QRgb colour, QString name, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);

    bool isSelected() const { return _selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRgb _colour;
    QString _name;
    bool _selected;
};

} // namespace orvel
