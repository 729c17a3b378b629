/*
 * Arms a polling timer. The first time the watched call is in flight, it repeats the button press,
 * calls the slot directly and records what it did.
 */
#include "secondpress.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace {

constexpr int kPollMs = 5;
constexpr int kGiveUpMs = 10000;

} // namespace

std::shared_ptr<SecondPress> pressAgainWhile(QAbstractButton *button, QObject *receiver, const char *slot,
                                             const std::function<bool()> &inFlight)
{
    auto result = std::make_shared<SecondPress>();
    // Parented to the button, so the timer and its connection end with the button.
    auto *timer = new QTimer(button);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QPointer<QObject> target(receiver);
    const QByteArray slotName(slot);
    QObject::connect(timer, &QTimer::timeout, button, [=] {
        // After ten seconds without the call in flight, the timer goes and the record stays made =
        // false.
        if (clock->elapsed() > kGiveUpMs) {
            timer->deleteLater();
            return;
        }
        if (!inFlight())
            return;
        timer->stop();
        timer->deleteLater();
        result->made = true;
        result->buttonEnabled = button->isEnabled();
        // A disabled button drops the click; sending it anyway would only
        // add Qt Test's "not accepted" warning to the log.
        if (result->buttonEnabled)
            QTest::mouseClick(button, Qt::LeftButton);
        if (target)
            QMetaObject::invokeMethod(target, slotName.constData(), Qt::DirectConnection);
    });
    timer->start(kPollMs);
    return result;
}
