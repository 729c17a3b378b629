#pragma once

#include <QMessageBox>
#include <QString>

class QDialog;
class QObject;
class QWidget;

// Modal windows without a nested event loop. A dialog opened here blocks the
// other windows as a modal run would, but the call returns at once and the caller
// goes on in a slot connected to the dialog's finished() (or in nothing, for a
// plain message). The dialog deletes itself when it closes, and goes at once
// when `context` is destroyed first, so its answer never reaches a caller that
// is gone.
void showModal(QDialog *dialog, QObject *context = nullptr);

// A message box with one Ok button, shown as showModal shows it: the failures
// the operator must see ("Erro", "Seleção", "Internet" ...). `parent`, when
// given, is the box's parent and context.
QMessageBox *showMessage(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text);
inline QMessageBox *showCritical(QWidget *parent, const QString &title, const QString &text)
{
    return showMessage(QMessageBox::Critical, parent, title, text);
}
inline QMessageBox *showInformation(QWidget *parent, const QString &title, const QString &text)
{
    return showMessage(QMessageBox::Information, parent, title, text);
}
