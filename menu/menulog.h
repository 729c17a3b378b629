#pragma once

#include <QLoggingCategory>

// Menu management's logging category: the item manager, the item editor and
// the promotions.
Q_DECLARE_LOGGING_CATEGORY(lcMenu)
