#pragma once
// LeaveGuard: the question a screen of pages not yet saved asks before its
// route is left (the back button, a tab's close, a rail destination). While
// the screen is waiting for work of its own, leaving waits too, with a
// notice; else, when there is something to lose, the user confirms the
// discard. Held as a member of the screen, which calls install() when it is
// shown (the route is known then). Main thread only.
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace orvel {

class AppLocalizations;

class LeaveGuard {
public:
    // The discard question's texts, in the screen's language.
    struct Question {
        QString title;
        QString message;
    };
    // waiting: leaving must wait; unsaved: something would be lost; question: what is asked then.
    LeaveGuard(QWidget* screen, std::function<bool()> waiting, std::function<bool()> unsaved,
               std::function<Question(const AppLocalizations&)> question);

    // Guards the screen's route, once; nothing before the screen is on one.
    void install();
    // Something would be lost if the screen went now.
    bool unsaved() const { return _unsaved && _unsaved(); }
    // Whether leaving may go ahead (asks when something would be lost).
    QCoro::Task<bool> confirmLeave();

private:
    static QCoro::Task<bool> ask(QPointer<QWidget> screen, LeaveGuard* guard);

    QWidget* _screen;
    std::function<bool()> _waiting;
    std::function<bool()> _unsaved;
    std::function<Question(const AppLocalizations&)> _question;
    bool _installed = false;
};

} // namespace orvel
