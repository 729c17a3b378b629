#include "widgets/doubletap.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTouchEvent>

DoubleTap::DoubleTap(QAbstractItemView *view)
    : QObject(view)
    , m_view(view)
{
    view->viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    view->viewport()->installEventFilter(this);
}

bool DoubleTap::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view->viewport())
        return false;
    if (event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent *>(event)->source() != Qt::MouseEventNotSynthesized) {
        return true;
    }
    if (event->type() != QEvent::TouchBegin)
        return false;

    // The touch goes on unaccepted: the view turns it into a click.
    const QList<QTouchEvent::TouchPoint> points = static_cast<QTouchEvent *>(event)->touchPoints();
    if (points.size() != 1) {
        m_tapped = QPersistentModelIndex();
        return false;
    }
    const QModelIndex index = m_view->indexAt(points.first().pos().toPoint());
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
