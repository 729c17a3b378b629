/*
 * Function-local static: built on first call, alive until process exit.
 */
#include "station/stationstate.h"

StationState &stationState()
{
    static StationState state;
    return state;
}
