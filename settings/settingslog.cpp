/*
 * Defines the lcSettings log category that the cipher and config-file code write their warnings
 * to.
 */
#include "settings/settingslog.h"

Q_LOGGING_CATEGORY(lcSettings, "zelpato.settings")
