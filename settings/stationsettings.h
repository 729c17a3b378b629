#pragma once

#include <QString>
#include <QStringList>

// The station's settings as read from config.conf: one record per process,
// shared by every window and dialog.
struct StationSettings
{
    QString user; // platform log-in
    QString pass;
    QString servername; // broker host and host of the platform's REST address
    QString userbroker; // broker log-in
    QString passbroker;
    QString virtualhost;
    QString portbroker; // kept as typed; the broker link converts it
    QStringList impressoras;
    QString apiKey;
    int tamanho = 13; // receipt font size in pixels, 13 to 99 after a read
    bool modorel = false; // receipt address block at the end
    int margem = 1; // receipt margin in millimetres, 1 to 99 after a read
};

StationSettings &stationSettings();
