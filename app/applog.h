#pragma once

#include <QLoggingCategory>

// The program's own logging category: the window, its dialogs and the
// configuration and push dialogs.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
