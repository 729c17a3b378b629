#include "widgets/doubletap.h"
#include "widgets/pointerevents.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTouchEvent>

DoubleTap::DoubleTap(QAbstractItemView *view)
    : QObject(view)
    , m_view(view)
    , m_viewport(view->viewport())
{
    view->viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    view->viewport()->installEventFilter(this);
}

bool DoubleTap::eventFilter(QObject *watched, QEvent *event)
{
    // The viewport as it was when the filter was installed: while the view
    // is being destroyed its viewport still sends events here, and the view
    // is no longer a scroll area to ask.
    if (watched != m_viewport)
        return false;
    if (event->type() != QEvent::MouseButtonDblClick && event->type() != QEvent::TouchBegin)
        return false;
    // A double click the platform made of two taps reaches the view as a
    // plain press: the tap still selects and clicks, and only this filter's
    // own timing opens the row. (Qt 6.4 made a double click of a second tap
    // on the same spot 600 ms after the first, past its 400 ms interval.)
    if (event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent *>(event)->source() != Qt::MouseEventNotSynthesized) {
        sendAsPress(watched, *static_cast<QMouseEvent *>(event));
        return true;
    }
    if (event->type() != QEvent::TouchBegin)
        return false;

    // The touch goes on unaccepted: the view turns it into a click.
    const QList<QPointF> points = touchPositions(*static_cast<QTouchEvent *>(event));
    if (points.size() != 1) {
        m_tapped = QPersistentModelIndex();
        return false;
    }
    const QModelIndex index = m_view->indexAt(points.first().toPoint());
    const bool second = index.isValid() && m_tapped.isValid() && index.row() == m_tapped.row()
        && index.parent() == m_tapped.parent()
        && m_sinceTap.elapsed() <= QGuiApplication::styleHints()->mouseDoubleClickInterval();
    if (second) {
        m_tapped = QPersistentModelIndex();
        emit doubleTapped(index);
    } else {
        m_tapped = index;
        m_sinceTap.start();
    }
    return false;
}
