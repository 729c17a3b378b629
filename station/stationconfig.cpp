#include "station/stationconfig.h"

#include "platform/platformclient.h"
#include "settings/configfile.h"
#include "settings/stationsettings.h"

bool loadStationSettings(const QString &file)
{
    const bool read = readStationConfig(file, stationSettings());
    applyPlatformSettings(stationSettings());
    return read;
}

void applyPlatformSettings(const StationSettings &settings)
{
    platformClient().configure(settings.servername, settings.apiKey);
}
