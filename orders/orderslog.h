#pragma once

// Order handling's logging category (the order dialog and the printing) is
// the station's "zelpato.orders", shared with the order actions below.
#include "station/stationlog.h"
