/*
 * Finds the item manager's two tables by object name and presses keypad buttons by object name.
 * expectKeypad queues that typing on a ModalWatcher, so it runs when the keypad appears as a modal
 * window.
 */
#include "menudriver.h"

#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "modaldialogs.h"
#include "widgetdriver.h"

QTableView *activeItems(const QWidget &manager)
{
    return child<QTableView>(manager, QStringLiteral("tableView_ativos"));
}

QTableView *pausedItems(const QWidget &manager)
{
    return child<QTableView>(manager, QStringLiteral("tableView_pausados"));
}

void typeOnKeypad(QWidget *keypad, const QStringList &keys)
{
    for (const QString &key : keys)
        QTest::mouseClick(child<QPushButton>(keypad, QStringLiteral("pushButtonKey") + key), Qt::LeftButton);
    if (keypad->isVisible())
        keypad->close();
}

void expectKeypad(ModalWatcher &watcher, const QStringList &keys)
{
    // keys is captured by value because the drive runs later, from the event loop.
    watcher.expectDialog([keys](QWidget *keypad) { typeOnKeypad(keypad, keys); }, "Keypad");
}
