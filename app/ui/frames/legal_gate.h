#pragma once
// The legal terms gate around the desktop shell. It always shows its child;
// while the accepted version of the terms is missing or older than the
// required one it lays a modal card over it (a 54 % black barrier that does
// not dismiss) that only offers to read the two documents and to accept
// them, and the child can take neither input nor focus. It checks what is
// stored at once and then the published legal document after its first
// frame, and again when the application becomes active more than an hour
// after the last check. Accepting stores the version the card asked for and
// applies the telemetry consent at once.
#include "ui/frames/gate_cover.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvel {

class LegalService;

// The card: a first-acceptance or updated title, the body, two links and Accept.
class LegalCard : public QWidget {
    Q_OBJECT
public:
    // The most lines the title takes before its last one is elided.
    static constexpr int titleLines = 6;

    LegalCard(bool firstAcceptance, QString privacyUrl, QString termsUrl, std::function<void()> onAccept,
              QWidget* parent = nullptr);

private:
    static QCoro::Task<void> open(QPointer<LegalCard> self, QString address);
};

class LegalGate : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 recheckAfterMs = 3600 * 1000;

    explicit LegalGate(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return _child; }

    bool needsAcceptance() const { return _needs; }
    const QString& requiredVersion() const { return _required; }
    // The card's layer while acceptance is needed, else none.
    QWidget* layer() const { return _cover->layer(); }
    bool checking() const { return _checking; }

    // Reads what is stored, fetches the legal document and reads again;
    // nothing while a check runs.
    QCoro::Task<void> check();
    // The application became active again.
    void resumed();
    // Monotonic milliseconds; tests move it to see an hour go by.
    void setClock(std::function<qint64()> clock) { _clock = std::move(clock); }

signals:
    // After every evaluation that changed what is shown.
    void changed();
    void checked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    LegalService* legal() const;
    void evaluate();
    QWidget* buildLayer();
    static QCoro::Task<void> accept(QPointer<LegalGate> self);

    QWidget* _child;
    GateCover* _cover;
    bool _needs = false;
    bool _hadAccepted = false;
    QString _required;
    std::function<qint64()> _clock;
    std::optional<qint64> _lastCheck;
    bool _checking = false;
    bool _accepting = false;
    bool _started = false;
};

} // namespace orvel
