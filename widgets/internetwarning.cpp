#include "widgets/internetwarning.h"

#include <QMessageBox>

void warnNoInternet()
{
    QMessageBox::critical(nullptr, QStringLiteral("Internet"), QStringLiteral("Erro de Internet!!!"), QMessageBox::Ok);
}
