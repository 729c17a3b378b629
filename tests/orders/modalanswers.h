#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class QWidget;

// Answers, in order, the modal windows the order dialog opens: message boxes
// by the caption of the button to press (so the "Sim"/"Não" question and the
// Ok boxes are handled alike), other dialogs by a function that drives them.
// Anything not expected is closed and counted as a failure, so a wrong branch
// fails the test instead of hanging it.
class ModalAnswers : public QObject
{
public:
    ModalAnswers();

    // The next modal window is a message box with this title and text; the
    // button captioned `button` ("&" ignored) is pressed.
    void box(const QString &title, const QString &text, const QString &button);
    // The next modal window inherits `className`; `drive` must close it.
    void dialog(const char *className, const std::function<void(QWidget *)> &drive);

    // Waits until every expected window was answered; true when all were
    // as expected and nothing else appeared.
    bool done(int timeoutMs = 10000);
    // Nothing modal appeared that was not expected.
    bool clean() const { return m_failures.isEmpty(); }
    QString report() const;

private:
    struct Answer
    {
        bool isBox = false;
        QString title;
        QString text;
        QString button;
        QByteArray className;
        std::function<void(QWidget *)> drive;
    };

    void poll();

    QTimer m_timer;
    QList<Answer> m_answers;
    QStringList m_seen;
    QStringList m_failures;
    QList<QPointer<QWidget>> m_handled;
};
