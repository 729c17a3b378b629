/*
 * Defines the program's logging category, "zelpato.app", which the header declares.
 */
#include "app/applog.h"

Q_LOGGING_CATEGORY(lcApp, "zelpato.app")
