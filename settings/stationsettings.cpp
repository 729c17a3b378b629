/*
 * Gives every caller the same StationSettings record, created on the first call.
 */
#include "settings/stationsettings.h"

StationSettings &stationSettings()
{
    // Initialised once, on first call; C++11 makes that initialisation thread-safe.
    static StationSettings settings;
    return settings;
}
