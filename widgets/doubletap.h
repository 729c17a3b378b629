#pragma once

#include <QElapsedTimer>
#include <QModelIndex>
#include <QObject>

class QAbstractItemView;

// Opens a row of an item view by touch as a double click opens it by mouse:
// two finger taps on the same row within the platform's double-click
// interval give doubleTapped(). A finger rarely comes down twice within the
// few pixels a mouse double click allows, so the view's own doubleClicked()
// misses most double taps; the double clicks the platform does make of two
// taps reach the view as presses, so that a double tap opens the row once. Single
// taps still reach the view as clicks.
class DoubleTap : public QObject
{
    Q_OBJECT

public:
    // Watches `view`'s viewport; owned by the view.
    explicit DoubleTap(QAbstractItemView *view);

signals:
    void doubleTapped(const QModelIndex &index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractItemView *m_view;
    const QObject *m_viewport; // compared with, never called
    QElapsedTimer m_sinceTap;
    QPersistentModelIndex m_tapped; // the row of the last lone tap
};
