/*
 * Implements the pointer helpers with Qt 6's API: collects event points' widget-local positions in
 * order, and synchronously sends a press copying the event's positions, buttons, modifiers and
 * pointing device.
 */
#include "widgets/pointerevents.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTouchEvent>

QList<QPointF> touchPositions(const QTouchEvent &event)
{
    QList<QPointF> positions;
    for (const QEventPoint &point : event.points())
        positions.append(point.position());
    return positions;
}

void sendAsPress(QObject *receiver, const QMouseEvent &event)
{
    QMouseEvent press(QEvent::MouseButtonPress, event.position(), event.scenePosition(), event.globalPosition(),
                      event.button(), event.buttons(), event.modifiers(), event.pointingDevice());
    QCoreApplication::sendEvent(receiver, &press);
}
