/*
 * Defines the menu log category that the header declares.
 */
#include "menu/menulog.h"

Q_LOGGING_CATEGORY(lcMenu, "zelpato.menu")
