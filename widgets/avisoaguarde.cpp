#include "widgets/avisoaguarde.h"

#include <QMessageBox>

void avisoAguarde(QWidget *parent)
{
    QMessageBox::information(parent, QStringLiteral("Aguarde"), QStringLiteral("Aguarde...aguardando resposta!!!"),
                             QMessageBox::Ok);
}
