#include "widgets/confirmar.h"

#include <QMessageBox>
#include <QPushButton>

bool confirmar(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Question, title, text);
    box.setWindowFlags(Qt::WindowFlags());
    QPushButton *yes = box.addButton(QStringLiteral("Sim"), QMessageBox::YesRole);
    box.addButton(QStringLiteral("Não"), QMessageBox::NoRole);
    box.exec();
    return box.clickedButton() == yes;
}
