#pragma once

#include <QString>

struct StationSettings;

// Reads `file` (config.conf of the working folder) into stationSettings()
// and points the platform client at the configured host and API key. False
// when the file cannot be read; the settings then keep what they had.
bool loadStationSettings(const QString &file);

// Points the platform client at the host and API key of `settings`.
void applyPlatformSettings(const StationSettings &settings);
