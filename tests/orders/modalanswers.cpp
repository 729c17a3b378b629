/*
 * Answers the test's expected modal windows in the order they were queued, by polling the
 * application's active modal widget every 20 ms. box() and dialog() append expectations, and the
 * timer-driven poll() checks each newly seen modal window against the head of that queue. A
 * message box is answered by pressing the button with the expected caption, and any other dialog
 * is handed to its queued drive function. Every window handled is remembered so it is answered
 * only once, and anything unmatched is closed and recorded as a failure. done() waits on the queue
 * and the failures, and report() lists the windows seen, the expectations never met and the
 * failures.
 */
#include "modalanswers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

ModalAnswers::ModalAnswers()
{
    // Polling starts in the constructor, so an expectation has to be queued before its window can
    // appear; a window that comes up while the queue is empty counts as unexpected.
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswers::poll);
    m_timer.start();
}

void ModalAnswers::box(const QString &title, const QString &text, const QString &button)
{
    Answer answer;
    answer.isBox = true;
    answer.title = title;
    answer.text = text;
    answer.button = button;
    m_answers.append(answer);
}

void ModalAnswers::dialog(const char *className, const std::function<void(QWidget *)> &drive)
{
    Answer answer;
    answer.className = className;
    answer.drive = drive;
    m_answers.append(answer);
}

bool ModalAnswers::done(int timeoutMs)
{
    (void)QTest::qWaitFor([this] { return m_answers.isEmpty() || !m_failures.isEmpty(); }, timeoutMs);
    // The wait ends early on the first failure, so a wrong window yields false at once instead of
    // after timeoutMs; a timeout with answers still queued also yields false.
    return m_answers.isEmpty() && m_failures.isEmpty();
}

QString ModalAnswers::report() const
{
    // The report lists the windows seen first, then one "not seen" line per expectation still
    // queued, then the failures.
    QStringList lines = m_seen;
    for (const Answer &answer : m_answers)
        lines.append(QStringLiteral("not seen: %1 %2").arg(QString::fromLatin1(answer.className), answer.title));
    lines += m_failures;
    return lines.join(QLatin1Char('\n'));
}

void ModalAnswers::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    // A window that was already answered may still be up for a poll or two, and a driven dialog
    // stays up while its queued drive works; both are skipped here so neither is answered twice.
    for (const QPointer<QWidget> &handled : qAsConst(m_handled)) {
        if (handled == modal)
            return;
    }
    auto *box = qobject_cast<QMessageBox *>(modal);
    // The loading notice has no button and closes by itself.
    if (box && box->buttons().isEmpty())
        return;
    // The window is marked handled before it is matched, so an unexpected one that does not close
    // at once is not reported again on the next poll.
    m_handled.append(modal);
    m_seen.append(QStringLiteral("seen %1 \"%2\": \"%3\"")
                      .arg(QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle(),
                           box ? box->text() : QString()));

    // A box expectation matches any QMessageBox and only then compares title and text. A dialog
    // expectation uses inherits(), so a subclass of className matches too.
    const bool matches = !m_answers.isEmpty()
        && (m_answers.first().isBox ? box != nullptr : modal->inherits(m_answers.first().className.constData()));
    if (!matches) {
        m_failures.append(QStringLiteral("unexpected %1 \"%2\"")
                              .arg(QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle()));
        // An unexpected window is closed through the box's escape button or QDialog::reject(); a
        // modal widget that is neither of these is only recorded.
        if (box && box->escapeButton())
            box->escapeButton()->click();
        else if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        return;
    }
    // The answer is taken off the queue before it is acted on, so a title or text mismatch below
    // still uses up this expectation.
    const Answer answer = m_answers.takeFirst();
    if (!answer.isBox) {
        // The QPointer lets the queued call skip drive when the window was deleted before the call
        // runs.
        QPointer<QWidget> target(modal);
        const auto drive = answer.drive;
        // Queued, so that this timer runs again while `drive` waits.
        QTimer::singleShot(0, this, [target, drive] {
            if (target)
                drive(target);
        });
        return;
    }
    // A wrong title or text is recorded, but the box is still answered so that the test goes on.
    if (box->windowTitle() != answer.title || box->text() != answer.text)
        m_failures.append(QStringLiteral("box \"%1\": \"%2\", expected \"%3\": \"%4\"")
                              .arg(box->windowTitle(), box->text(), answer.title, answer.text));
    QAbstractButton *press = nullptr;
    // "&" is removed from each caption, so "&Sim" matches "Sim"; if several buttons match, the
    // last one is pressed.
    for (QAbstractButton *button : box->buttons()) {
        if (button->text().remove(QLatin1Char('&')) == answer.button)
            press = button;
    }
    // Without the expected button, the box is closed anyway: by its escape button, else by
    // done(QMessageBox::Cancel), so the action waiting on it can return.
    if (!press) {
        m_failures.append(QStringLiteral("box \"%1\" has no button \"%2\"").arg(box->text(), answer.button));
        press = box->escapeButton();
    }
    if (press)
        press->click();
    else
        box->done(QMessageBox::Cancel);
}
