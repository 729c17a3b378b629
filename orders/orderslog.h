#pragma once

#include <QLoggingCategory>

// Order handling's logging category: the order dialog and the printing.
Q_DECLARE_LOGGING_CATEGORY(lcOrders)
