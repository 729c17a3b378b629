#pragma once

#include <memory>

#include <QPointer>

class QObject;
class QWidget;

// Keeps a dialog's action from starting twice while it runs: from its making
// until it goes, `busy` is set and the action's button (when it has one) is
// off. The action's slot returns at once while `busy` is set, which also
// covers the slot reached another way than a click.
//
// An action that asks the platform does not wait for the answer: it keeps its
// guard in the function that handles the answer (holdPress, captured by that
// function), so the action is released once the answer has been handled, or
// once the last request of a chain has. When the dialog goes first, the
// request core drops that function without calling it; the guard then finds
// its owner gone and touches nothing.
class PressGuard
{
public:
    // `busy` is a member of `owner` (the dialog); `button` a widget of it.
    PressGuard(QObject *owner, bool &busy, QWidget *button = nullptr);
    ~PressGuard();
    PressGuard(const PressGuard &) = delete;
    PressGuard &operator=(const PressGuard &) = delete;

private:
    QPointer<QObject> m_owner;
    bool &m_busy;
    QPointer<QWidget> m_button;
};

// A guard to capture in the functions that handle an action's answers.
using PressHold = std::shared_ptr<PressGuard>;

inline PressHold holdPress(QObject *owner, bool &busy, QWidget *button = nullptr)
{
    return std::make_shared<PressGuard>(owner, busy, button);
}
