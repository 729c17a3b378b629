#pragma once

#include <QSet>
#include <QString>

// The CUPS PDF queues the tests print on ("Cozinha" and "Balcao", set up by
// the test script): each writes its jobs as PDF files into a folder of its
// own under $ZELPATO_PDF_DIR. CUPS works in the background, so a check sends
// a marker job after the ones it counts and counts once the marker is out.

// The folder of `queue`'s PDF files.
QString pdfFolder(const QString &queue);
// The PDF files in it now.
QSet<QString> pdfs(const QString &queue);
// Sends a marker job to `queue` through CUPS' own client and waits until
// its PDF is out: a queue prints its jobs in order, so every job sent
// before it is out by then too.
bool flushQueue(const QString &queue);
// The jobs (markers left out) printed on `queue` since `before`.
int printedSince(const QString &queue, const QSet<QString> &before);
