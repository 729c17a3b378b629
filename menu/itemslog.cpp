/*
 * Defines the item log category that the header declares.
 */
#include "menu/itemslog.h"

Q_LOGGING_CATEGORY(lcItems, "zelpato.menu.items")
