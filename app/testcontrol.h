#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class MainWindow;
class QLocalServer;
class QLocalSocket;

// Remote hands for the end-to-end tests. A running station has no other way
// to be driven from outside: its window and dialogs exist only inside the
// process. When the environment variable ZELPATO_TEST_CONTROL names a local
// socket path, the station listens there for one-line commands ("state",
// "open <order>", "approve", "cancel <reason>", "deliver", "print",
// "close" (the order dialog, as its close button would),
// "click <objectName>", "keypad <value>", "modal" (what modal window is
// up), "dismiss" (close the message box that is up), "ping") and answers each
// with one line. Without the variable nothing is created and the station
// behaves exactly as always.
//
// Commands that start a modal dialog only schedule the click and answer at
// once; the question boxes and the reason dialog that follow are answered
// from a timer, because they run their own nested event loops. Everything
// runs on the GUI thread, so how fast a command is answered is how
// responsive the window is.
class TestControl : public QObject
{
public:
    // Starts the control socket when ZELPATO_TEST_CONTROL is set; otherwise
    // returns nullptr and does nothing.
    static TestControl *installFromEnvironment(MainWindow *window);

private:
    TestControl(MainWindow *window, const QString &path);

    bool listen();
    void acceptConnections();
    void readCommands(QLocalSocket *socket);
    QByteArray execute(const QString &line);
    QByteArray stateJson() const;
    QByteArray modalJson() const;
    QByteArray clickLater(const QString &objectName, QWidget *scope);
    QByteArray enterOnKeypad(const QString &value);
    QWidget *orderDialog() const;
    void answerPending();

    // What to do with the next modal window that comes up.
    struct Answer
    {
        enum Kind { Question, Reason } kind = Question;
        QString text; // the button to press (Question) or the reason (Reason)
    };

    QPointer<MainWindow> m_window;
    QString m_path;
    QLocalServer *m_server = nullptr;
    QList<Answer> m_answers;
    QTimer m_answerTimer;
    // When the alarm rang (ms since the epoch), the last kRingsKept, and
    // how many rings there were in all.
    static constexpr int kRingsKept = 200;
    QList<qint64> m_rings;
    int m_ringCount = 0;
};
