#pragma once

#include <QString>

struct PlatformClient;
struct StationSettings;

// Reads `file` (config.conf of the working folder) into `settings` and
// points `client` at the configured host and API key. False when the file
// cannot be read; the settings then keep what they had.
bool loadStationSettings(const QString &file, StationSettings &settings, PlatformClient &client);

// Points `client` at the host and API key of `settings`.
void applyPlatformSettings(const StationSettings &settings, PlatformClient &client);

// Makes `folder` the process's current folder (an empty `folder` keeps the
// current one). The working folder holds config.conf, the receipts' record
// and the log, so it is the owner's only: a missing folder is made 0700, and
// an existing one is restricted to 0700 when the station was told to work
// there (--workdir, --user) or, for the current folder, when it holds
// config.conf; a station started by mistake in some other folder changes
// nothing there. A folder that cannot be restricted (another user's, or a
// shared one with the sticky bit) is worked in as it is, with a line on
// standard error. False, with `error` set, when the folder cannot be made
// or entered.
bool enterWorkingFolder(const QString &folder, QString *error);
