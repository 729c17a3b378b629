/*
 * Shows the shared information box asking the operator to wait.
 */
#include "widgets/avisoaguarde.h"

#include "widgets/modalbox.h"

void avisoAguarde(QWidget *parent)
{
    showInformation(parent, QStringLiteral("Aguarde"), QStringLiteral("Aguarde...aguardando resposta!!!"));
}
