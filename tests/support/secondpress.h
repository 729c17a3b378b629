#pragma once

#include <functional>
#include <memory>

class QAbstractButton;
class QObject;

// A second press of a dialog's button while its first one still waits for
// the platform: the operator's double click, or a shortcut or queued signal
// reaching the slot. The press comes from a timer, since the test's own
// code only runs again once the call has returned.
struct SecondPress
{
    bool made = false; // the call was seen in flight and the press made
    bool buttonEnabled = false; // the button took clicks at that moment
};

// Polls `inFlight` every few milliseconds (for at most ten seconds); once it
// is true, clicks `button` with the mouse when it is enabled and calls the
// slot named `slot` of `receiver` directly. The returned record is filled
// then.
std::shared_ptr<SecondPress> pressAgainWhile(QAbstractButton *button, QObject *receiver, const char *slot,
                                             const std::function<bool()> &inFlight);
