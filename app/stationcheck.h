#pragma once

#include <QList>
#include <QString>

// `zelpato-station --check`: what a technician asks of a station's set-up,
// without opening a window. Every item is checked in the working folder as
// the station would use it, and reported on one line; the exit status is 0
// only when every item is right.
struct CheckItem
{
    QString name; // e.g. "configuração", "plataforma", "impressora Cozinha"
    bool ok = false;
    QString detail; // what was found, or why it is wrong
};

// Runs every check (needs a QCoreApplication: the platform, the broker and
// the probe are asked through its event loop, each for a bounded time).
QList<CheckItem> checkStation();

// "[ok]    plataforma: log-in aceito, Pizzaria Demo" / "[FALHA] ...".
QString checkLine(const CheckItem &item);
