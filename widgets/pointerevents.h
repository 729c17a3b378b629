#pragma once

#include <QList>
#include <QPointF>

class QMouseEvent;
class QObject;
class QTouchEvent;

// Touch and mouse event details that Qt 5 and Qt 6 spell differently:
// pointerevents_qt5.cpp and pointerevents_qt6.cpp each say them in their
// Qt's words, and the build compiles the one of the Qt it uses.

// Where the fingers of a touch event are, in the receiving widget's
// coordinates.
QList<QPointF> touchPositions(const QTouchEvent &event);

// Sends `receiver` a mouse press where `event` happened, with its button,
// buttons and modifiers (and its source or device), in place of `event`.
void sendAsPress(QObject *receiver, const QMouseEvent &event);
