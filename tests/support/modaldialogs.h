#pragma once

#include <functional>

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class QDialog;
class QWidget;

// Answers the modal windows that code under test opens. A test
// queues what it expects, in order, then triggers the code:
//
//     ModalWatcher watcher;
//     watcher.expectMessageBox("Salvar Configuração", "Por favor, ...", QMessageBox::Ok);
//     QTest::mouseClick(saveButton, Qt::LeftButton);
//     QVERIFY2(watcher.wasSeen(), qPrintable(watcher.report()));
//
// From a timer it waits for QApplication::activeModalWidget() to be a new
// modal window, records its title and text, checks it against the next
// expectation and answers it. A message box that nobody expected is still
// closed (with its escape button) and recorded as a failure, so a wrong
// branch fails the test instead of hanging it; so is any other dialog once
// rejectUnexpectedDialogs() was called. Message boxes without buttons are
// notices that close by themselves: they are let be. Besides, every dialog
// shown while the watcher lives is listed in shown(), also one that is up
// too briefly for the timer to meet it.
class ModalWatcher : public QObject
{
public:
    struct Seen
    {
        QString className;
        QString title;
        QString text; // message boxes only
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool modal = false;
    };

    explicit ModalWatcher(QObject *parent = nullptr);
    ~ModalWatcher() override;

    // The next modal window must be a message box with this title and text
    // and must offer `button`, which is pressed; NoButton presses the box's
    // default button (its escape button when it has no default).
    void expectMessageBox(const QString &title, const QString &text,
                          QMessageBox::StandardButton button = QMessageBox::NoButton);
    // The same for a box whose buttons are told apart by their captions
    // ("Sim", "Não"; an "&" in a caption is ignored).
    void expectMessageBox(const QString &title, const QString &text, const QString &caption);

    // The next modal window of any kind (or one inheriting `className`),
    // a message box too, is handed to `drive`, which must close it. `drive` runs from the event
    // loop, so it may itself open further modal windows.
    void expectDialog(const std::function<void(QWidget *)> &drive, const char *className = nullptr);

    // From now on a modal dialog other than a message box that nobody
    // expected is rejected and recorded as a failure too. Off by default:
    // such a dialog may be the one the test itself is driving.
    void rejectUnexpectedDialogs() { m_rejectUnexpected = true; }

    // Every expectation was met and nothing unexpected appeared.
    bool wasSeen() const;
    // Waits (without fixed sleeps) until every expectation was met and the
    // windows handed to expectDialog() were driven.
    bool waitUntilSeen(int timeoutMs = 5000);

    // The modal windows answered or closed, in order.
    const QList<Seen> &seen() const { return m_seen; }
    // Every dialog (message boxes included) shown while the watcher lived.
    const QList<Seen> &shown() const { return m_shown; }
    QStringList failures() const { return m_failures; }
    // What was expected, seen and wrong, for QVERIFY2.
    QString report() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Expectation
    {
        bool messageBox = false;
        QString title;
        QString text;
        QMessageBox::StandardButton button = QMessageBox::NoButton;
        QString caption;
        std::function<void(QWidget *)> drive;
        QByteArray className;
        QPointer<QWidget> below; // modal window already up when queued
    };

    void poll();
    void answerMessageBox(QMessageBox *box, const Expectation *expected);
    void closeUnexpected(QWidget *modal);

    QTimer m_timer;
    QList<Expectation> m_expected;
    QList<Seen> m_seen;
    QList<Seen> m_shown;
    QStringList m_failures;
    QList<QPointer<QWidget>> m_handled;
    bool m_rejectUnexpected = false;
    int m_driving = 0; // drives queued, not yet run
};

// Runs dialog->exec() and calls `drive` once the dialog is shown and modal;
// `drive` closes it (or leaves that to the code it triggers). Returns what
// exec() returned. A dialog still open after `timeoutMs` is rejected so that
// a broken test ends.
int runModal(QDialog *dialog, const std::function<void(QDialog *)> &drive, int timeoutMs = 10000);
