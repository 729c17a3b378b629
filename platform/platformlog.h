#pragma once

#include <QLoggingCategory>

// The platform client's logging category: the request core's tags, the
// catalogue's and the push request's lines.
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
