#pragma once

#include <QLoggingCategory>

// The station's logging categories: its own steps (log-in, connectivity),
// the broker link and its messages, the shop status, and the orders (their
// actions here, their dialog and receipts in orders/).
Q_DECLARE_LOGGING_CATEGORY(lcStation)
Q_DECLARE_LOGGING_CATEGORY(lcBroker)
Q_DECLARE_LOGGING_CATEGORY(lcShop)
Q_DECLARE_LOGGING_CATEGORY(lcOrders)
