#pragma once

#include <QModelIndex>
#include <QObject>
#include <QString>

class QAbstractItemView;
class QComboBox;
class QTabWidget;

// Finding a dialog's widgets by object name and working them as the operator
// does, with the mouse, so that a renamed widget or a broken connection
// fails the test instead of being stepped around.

// Stops the test executable with the name when no such child exists: every
// later line would only fail less clearly.
void missingChild(const QString &name);

template <typename T> T *child(const QObject *parent, const QString &name)
{
    T *found = parent->findChild<T *>(name);
    if (!found)
        missingChild(name);
    return found;
}

template <typename T> T *child(const QObject &parent, const QString &name)
{
    return child<T>(&parent, name);
}

// The rows a view shows (0 without a model).
int rowCount(const QAbstractItemView *view);
// The index in `column` of the first row whose `keyColumn` reads `key`;
// invalid when no row does.
QModelIndex findRow(const QAbstractItemView *view, const QString &key, int column = 0, int keyColumn = 0);

// Chooses an entry of a combo box with the arrow keys, as the operator may:
// each key moves one entry and reports it as activated.
void chooseWithKeys(QComboBox *box, int index);

// A left click on the push button `name` of `parent`.
void clickButton(const QObject *parent, const QString &name);
void clickButton(const QObject &parent, const QString &name);

// A left click in the middle of a cell (scrolled into view first).
void clickCell(QAbstractItemView *view, const QModelIndex &index);
// A double click there: the click of the pair, then the double click.
void doubleClickCell(QAbstractItemView *view, const QModelIndex &index);
// A click on a tab in the tab bar; it reports tabBarClicked and then becomes
// the current tab.
void clickTab(QTabWidget *tabs, int index);
