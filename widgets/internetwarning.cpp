/*
 * Shows the parentless critical box for a failed internet probe.
 */
#include "widgets/internetwarning.h"

#include "widgets/modalbox.h"

void warnNoInternet()
{
    showCritical(nullptr, QStringLiteral("Internet"), QStringLiteral("Erro de Internet!!!"));
}
