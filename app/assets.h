#pragma once

#include <QString>

// Where the station finds its sound and pictures: "sound/…" and "images/…"
// in its working folder, as always; when the working folder lacks one (a new
// station made by the installed package), the installed copy under the
// package's data folder (/usr/share/zelpato). The path in the working
// folder when neither has it.
QString assetPath(const QString &relative);

// The package's data folder.
QString installedDataFolder();
