/*
 * Defines the station's four logging categories, each named under the zelpato prefix.
 */
#include "station/stationlog.h"

Q_LOGGING_CATEGORY(lcStation, "zelpato.station")
Q_LOGGING_CATEGORY(lcBroker, "zelpato.broker")
Q_LOGGING_CATEGORY(lcShop, "zelpato.shop")
Q_LOGGING_CATEGORY(lcOrders, "zelpato.orders")
