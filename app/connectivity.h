#pragma once

#include <QString>

// Where the connectivity watch asks whether the internet is reachable: in
// development mode (host "localhost") the development platform, otherwise a
// large public site answering plain HTTP. Any answer with a body counts.
QString internetProbeAddress(const QString &host);
