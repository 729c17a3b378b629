/*
 * Defines lcOrders, the logging category named "zelpato.orders".
 */
#include "orders/orderslog.h"

Q_LOGGING_CATEGORY(lcOrders, "zelpato.orders")
