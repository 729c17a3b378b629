#pragma once

#include <QString>

#include "station/orderannouncements.h"

// Process-wide flags and values that several parts of the station read: one
// instance, owned by nobody, living for the whole process. Everything runs on
// the GUI thread, so these are plain values, not locks.
struct StationState
{
    bool internetOk = false;    // result of the last internet probe
    int lastMessageOrder = 0;   // third field of the last broker message with four or more fields
    OrderAnnouncements orderAnnouncements;   // order numbers announced in the last seconds
    QString loginText;          // text of the log-in label
    QString domainText;         // text of the connection label
};

StationState &stationState();
