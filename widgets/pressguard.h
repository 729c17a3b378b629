#pragma once

class QWidget;

// Keeps a dialog's action from starting twice while it runs (its platform
// call waits for the answer): from its making until it goes, `busy` is set
// and the action's button is off. The action's slot returns at once while
// `busy` is set, which also covers the slot reached another way than a
// click.
class PressGuard
{
public:
    PressGuard(bool &busy, QWidget *button);
    ~PressGuard();
    PressGuard(const PressGuard &) = delete;
    PressGuard &operator=(const PressGuard &) = delete;

private:
    bool &m_busy;
    QWidget *m_button;
};
