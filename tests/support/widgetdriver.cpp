/*
 * Mouse and keyboard helpers for the dialog tests. Lookups go through the view's model, and each
 * action sends real input events through QTest at the point the view or tab bar reports, so the
 * widget's own handlers run as they would for the operator.
 */
#include "widgetdriver.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

void missingChild(const QString &name)
{
    qFatal("no widget %s", qPrintable(name));
}

int rowCount(const QAbstractItemView *view)
{
    return view->model() ? view->model()->rowCount() : 0;
}

QModelIndex findRow(const QAbstractItemView *view, const QString &key, int column, int keyColumn)
{
    const QAbstractItemModel *model = view->model();
    for (int row = 0; model && row < model->rowCount(); ++row) {
        // The key column is compared by its display text, so a model value of 7 matches the key
        // "7".
        if (model->index(row, keyColumn).data().toString() == key)
            return model->index(row, column);
    }
    return QModelIndex();
}

void chooseWithKeys(QComboBox *box, int index)
{
    while (box->currentIndex() < index)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > index)
        QTest::keyClick(box, Qt::Key_Up);
}

void clickButton(const QObject *parent, const QString &name)
{
    QTest::mouseClick(child<QPushButton>(parent, name), Qt::LeftButton);
}

void clickButton(const QObject &parent, const QString &name)
{
    clickButton(&parent, name);
}

void clickCell(QAbstractItemView *view, const QModelIndex &index)
{
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
}

void doubleClickCell(QAbstractItemView *view, const QModelIndex &index)
{
    // The single click comes first, as it does with a real double click. Its scrollTo also brings
    // the cell into view before its rectangle is read below.
    clickCell(view, index);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
}

void clickTab(QTabWidget *tabs, int index)
{
    QTabBar *bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
}
