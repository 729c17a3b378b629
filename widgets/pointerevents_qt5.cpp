/*
 * Implements the pointer helpers with Qt 5's API: collects touch points' widget-local positions in
 * order, and synchronously sends a press copying the event's positions, buttons, modifiers and
 * source.
 */
#include "widgets/pointerevents.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTouchEvent>

QList<QPointF> touchPositions(const QTouchEvent &event)
{
    QList<QPointF> positions;
    for (const QTouchEvent::TouchPoint &point : event.touchPoints())
        positions.append(point.pos());
    return positions;
}

void sendAsPress(QObject *receiver, const QMouseEvent &event)
{
    QMouseEvent press(QEvent::MouseButtonPress, event.localPos(), event.windowPos(), event.screenPos(), event.button(),
                      event.buttons(), event.modifiers(), event.source());
    QCoreApplication::sendEvent(receiver, &press);
}
