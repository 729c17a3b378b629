#pragma once

#include <QLoggingCategory>

// Log category of the item manager and the item editor.
Q_DECLARE_LOGGING_CATEGORY(lcItems)
