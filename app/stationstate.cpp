/*
 * Returns the single process-wide StationState, built on first call as a function-local static.
 */
#include "app/stationstate.h"

StationState &stationState()
{
    static StationState state;
    return state;
}
