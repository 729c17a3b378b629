#pragma once

#include <QStringList>

class ModalWatcher;
class QTableView;
class QWidget;

// The menu dialogs as several tests drive them: the item manager's two
// tables and the numeric keypad that the manager, the item editor, the
// promotions and the main window open.

// The item manager's table of items on sale and of paused items.
QTableView *activeItems(const QWidget &manager);
QTableView *pausedItems(const QWidget &manager);

// Presses keypad keys by the end of their object names ("AC", "4", "Dot",
// "Enter": pushButtonKeyAC, ...), then closes the keypad if it is still up.
void typeOnKeypad(QWidget *keypad, const QStringList &keys);
// The next modal window is the keypad; `keys` are typed on it.
void expectKeypad(ModalWatcher &watcher, const QStringList &keys);
