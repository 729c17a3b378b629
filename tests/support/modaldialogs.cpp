/*
 * ModalWatcher answers modal windows from a 10 ms timer. poll compares the active modal widget
 * with the head of m_expected and then does one of three things: answers a message box directly,
 * queues the expectation's drive, or hands an unmatched window to closeUnexpected. m_handled keeps
 * windows already dealt with, so one still up across polls is not answered twice. m_driving counts
 * drives not yet run, which lets waitUntilSeen wait for them. An application-wide event filter
 * records shown dialogs independently of polling. runModal is a separate helper that runs exec()
 * and drives the dialog once it becomes the active modal widget.
 */
#include "modaldialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPushButton>
#include <QTest>

namespace {

// Polling period only; nothing waits for a fixed time.
constexpr int kPollMs = 10;

ModalWatcher::Seen describe(QWidget *window)
{
    ModalWatcher::Seen seen;
    // className() gives the most derived class, e.g. QMessageBox for a box.
    seen.className = QString::fromLatin1(window->metaObject()->className());
    seen.title = window->windowTitle();
    seen.modal = window->isModal();
    // Only message boxes get text and icon. Other windows keep empty text and NoIcon.
    if (auto *box = qobject_cast<QMessageBox *>(window)) {
        seen.text = box->text();
        seen.icon = box->icon();
    }
    return seen;
}

} // namespace

ModalWatcher::ModalWatcher(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &ModalWatcher::poll);
    m_timer.start();
    // Application-wide, so Show events of every widget reach eventFilter, including ones too brief
    // for poll.
    qApp->installEventFilter(this);
}

ModalWatcher::~ModalWatcher()
{
    qApp->removeEventFilter(this);
}

void ModalWatcher::expectMessageBox(const QString &title, const QString &text, QMessageBox::StandardButton button)
{
    Expectation expectation;
    expectation.messageBox = true;
    expectation.title = title;
    expectation.text = text;
    expectation.button = button;
    // Records the modal window already up when queuing, e.g. a dialog whose drive queues the next
    // expectation, so poll does not take that window for the expected one.
    expectation.below = QApplication::activeModalWidget();
    m_expected.append(expectation);
}

void ModalWatcher::expectMessageBox(const QString &title, const QString &text, const QString &caption)
{
    // Queues with NoButton, then sets the caption on the entry just appended. answerMessageBox
    // checks the caption before the button.
    expectMessageBox(title, text);
    m_expected.last().caption = caption;
}

void ModalWatcher::expectDialog(const std::function<void(QWidget *)> &drive, const char *className)
{
    Expectation expectation;
    expectation.drive = drive;
    expectation.className = className;
    expectation.below = QApplication::activeModalWidget();
    m_expected.append(expectation);
}

bool ModalWatcher::wasSeen() const
{
    // A failure makes this false even when every expectation was consumed.
    return m_expected.isEmpty() && m_failures.isEmpty();
}

bool ModalWatcher::waitUntilSeen(int timeoutMs)
{
    // Met once every expectation was taken and its drive has run: the code
    // under test opens its windows without waiting for them, so the test
    // goes on only after the window was answered.
    const bool settled = QTest::qWaitFor(
        [this] { return (m_expected.isEmpty() && m_driving == 0) || !m_failures.isEmpty(); }, timeoutMs);
    // A failure ends the wait early, but wasSeen is then false. A timeout also returns false.
    return settled && wasSeen();
}

QString ModalWatcher::report() const
{
    QStringList lines;
    // Lists seen windows first, then unmet expectations in queue order, then failures.
    for (const Seen &seen : m_seen)
        lines.append(QStringLiteral("seen %1 \"%2\": \"%3\"").arg(seen.className, seen.title, seen.text));
    for (const Expectation &expectation : m_expected) {
        lines.append(
            expectation.messageBox
                ? QStringLiteral("not seen: message box \"%1\": \"%2\"").arg(expectation.title, expectation.text)
                : QStringLiteral("not seen: dialog %1").arg(QString::fromLatin1(expectation.className)));
    }
    lines += m_failures;
    return lines.join(QLatin1Char('\n'));
}

bool ModalWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        // Only QDialog subclasses, message boxes included, are recorded. Returning false lets
        // every event go on to its target.
        if (auto *dialog = qobject_cast<QDialog *>(watched))
            m_shown.append(describe(dialog));
    }
    return false;
}

void ModalWatcher::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    // A window answered earlier can remain the active modal widget for a few polls until it
    // actually closes.
    for (const QPointer<QWidget> &handled : qAsConst(m_handled)) {
        if (handled == modal)
            return;
    }

    auto *box = qobject_cast<QMessageBox *>(modal);
    // A notice without buttons closes by itself when its work is done.
    if (box && box->buttons().isEmpty())
        return;
    const Expectation *next = m_expected.isEmpty() ? nullptr : &m_expected.first();
    if (next && modal == next->below)
        return; // the window the test started from, not a new one
    // A mismatch in class or kind clears next, so the window is treated as unexpected while the
    // expectation stays queued for a later window.
    if (next && !next->messageBox && !next->className.isEmpty() && !modal->inherits(next->className.constData()))
        next = nullptr;
    if (next && next->messageBox && !box)
        next = nullptr;

    if (!next) {
        closeUnexpected(modal);
        return;
    }

    // The window is marked handled and the expectation removed before answering, so later polls
    // while it is still up skip it.
    m_handled.append(modal);
    const Expectation expectation = m_expected.takeFirst();
    // A message box queued with expectDialog() is driven like any dialog.
    if (box && expectation.messageBox) {
        answerMessageBox(box, &expectation);
        return;
    }
    m_seen.append(describe(modal));
    // Queued, so that this timer is free again while `drive` runs nested
    // event loops of its own.
    QPointer<QWidget> target(modal);
    const auto drive = expectation.drive;
    // The count rises before the drive is queued and falls after it returns. This covers the gap
    // in which the expectation is gone but the window is not yet answered, which waitUntilSeen
    // depends on.
    ++m_driving;
    QTimer::singleShot(0, this, [this, target, drive] {
        // The window may be destroyed before the queued call runs. The drive is then skipped, but
        // the count still drops.
        if (target)
            drive(target);
        --m_driving;
    });
}

// Only message boxes are closed unasked unless the test said otherwise: any
// other modal window may be the one the test itself is driving.
void ModalWatcher::closeUnexpected(QWidget *modal)
{
    auto *box = qobject_cast<QMessageBox *>(modal);
    auto *dialog = qobject_cast<QDialog *>(modal);
    // A modal widget that is not a dialog, or a dialog while rejection is off, is neither closed
    // nor marked handled. A later poll can still match it against the next expectation.
    if (box) {
        m_handled.append(modal);
        m_failures.append(QStringLiteral("unexpected message box \"%1\": \"%2\"").arg(box->windowTitle(), box->text()));
        answerMessageBox(box, nullptr);
    } else if (dialog && m_rejectUnexpected) {
        m_handled.append(modal);
        m_seen.append(describe(modal));
        m_failures.append(QStringLiteral("unexpected dialog %1 \"%2\"")
                              .arg(QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle()));
        dialog->reject();
    }
}

void ModalWatcher::answerMessageBox(QMessageBox *box, const Expectation *expected)
{
    // Recorded before the checks, so report() shows the real title and text even when they differ.
    m_seen.append(describe(box));

    QAbstractButton *button = nullptr;
    if (expected) {
        // Mismatches are recorded as failures, but the box is still answered so that the test goes
        // on instead of hanging.
        if (box->windowTitle() != expected->title)
            m_failures.append(QStringLiteral("title \"%1\", expected \"%2\"").arg(box->windowTitle(), expected->title));
        if (box->text() != expected->text)
            m_failures.append(QStringLiteral("text \"%1\", expected \"%2\"").arg(box->text(), expected->text));
        if (!expected->caption.isEmpty()) {
            const QList<QAbstractButton *> buttons = box->buttons();
            for (QAbstractButton *offered : buttons) {
                // "&" marks a keyboard accelerator, so "&Sim" matches "Sim". When several captions
                // match, the last one wins.
                if (offered->text().remove(QLatin1Char('&')) == expected->caption)
                    button = offered;
            }
            if (!button)
                m_failures.append(
                    QStringLiteral("box \"%1\" has no button \"%2\"").arg(box->text(), expected->caption));
        } else if (expected->button != QMessageBox::NoButton) {
            button = box->button(expected->button);
            if (!button)
                m_failures.append(QStringLiteral("box \"%1\" lacks the expected button").arg(box->text()));
        } else {
            button = box->defaultButton();
        }
    }
    // Unexpected boxes, which have no expectation, and failed lookups fall back here. When no
    // button is found either, done(Cancel) closes the box anyway.
    if (!button)
        button = box->escapeButton();
    if (button)
        button->click();
    else
        box->done(QMessageBox::Cancel);
}

int runModal(QDialog *dialog, const std::function<void(QDialog *)> &drive, int timeoutMs)
{
    QPointer<QDialog> target(dialog);
    bool driven = false;
    QTimer poll;
    poll.setInterval(kPollMs);
    // The dialog is the connection's context, so the slot stops running once the dialog is
    // destroyed.
    QObject::connect(&poll, &QTimer::timeout, dialog, [&] {
        // Waits until exec() has made this dialog the active modal widget. driven makes sure drive
        // is scheduled only once.
        if (driven || !target || QApplication::activeModalWidget() != target)
            return;
        driven = true;
        poll.stop();
        // Queued so that it runs after this timer slot returns. With target as context, the call
        // is dropped if the dialog is destroyed first.
        QTimer::singleShot(0, target, [target, drive] { drive(target); });
    });
    poll.start();

    // Guard against a drive that never closes the dialog.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, dialog, [target] {
        // If drive closed the dialog in time, the guard does nothing.
        if (target && target->isVisible()) {
            qWarning("runModal: dialog still open, rejecting it");
            target->reject();
        }
    });
    guard.start(timeoutMs);

    // exec() blocks, and both timers fire from its event loop. They are locals, so they go away
    // when runModal returns.
    return dialog->exec();
}
