#pragma once

#include <QLoggingCategory>

// The station's logging categories: its own steps (log-in, connectivity),
// the broker link and its messages, and the shop status.
Q_DECLARE_LOGGING_CATEGORY(lcStation)
Q_DECLARE_LOGGING_CATEGORY(lcBroker)
Q_DECLARE_LOGGING_CATEGORY(lcShop)
