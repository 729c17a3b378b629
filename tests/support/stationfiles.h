#pragma once

#include <QString>

#include "settings/configfile.h"

// The files a station reads from its working folder: config.conf, and its
// sound and pictures.

// The configuration form of a station in development mode: the demo
// restaurant's log-in (with `password`, the demo's when empty) and key on
// "localhost", and the tests' broker node at `brokerPort` (its own port when
// 0). No printer.
ConfigForm developmentConfigForm(quint16 brokerPort = 0, const QString &password = QString());
// Writes that form as config.conf into `folder` (the working folder when
// empty); false when it cannot be written.
bool writeDevelopmentConfig(const QString &folder = QString(), quint16 brokerPort = 0,
                            const QString &password = QString());

// A form with every required field filled and the printing options away from
// their defaults, its passwords of the kind the cipher must keep whole
// (non-ASCII letters, a colon, a space). No printer.
ConfigForm sampleConfigForm();

// Copies the files of one folder into another (made when missing); false
// when the source is missing or empty or a copy fails.
bool copyFolder(const QString &from, const QString &to);
// Copies the station's sound and pictures (sound/, images/) into `folder`.
bool copyAssets(const QString &folder);
