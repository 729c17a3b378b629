#include "widgets/modalbox.h"

#include <QDialog>
#include <QObject>

void showModal(QDialog *dialog, QObject *context)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (context && context != dialog->parent())
        QObject::connect(context, &QObject::destroyed, dialog, &QObject::deleteLater);
    // Application-modal, as a dialog run in a loop of its own would be;
    // shown rather than open()ed, which would make it modal to its parent
    // only.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}

QMessageBox *showMessage(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text)
{
    auto *box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    showModal(box, parent);
    return box;
}
