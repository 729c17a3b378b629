#pragma once

#include <QLoggingCategory>

// Log category of the settings module: the cipher's warnings and the
// config file's read and write failures.
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
