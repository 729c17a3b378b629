#include "printers.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryFile>
#include <QTest>

namespace {

const QString kMarkerPrefix = QStringLiteral("marcador-");

} // namespace

QString pdfFolder(const QString &queue)
{
    return QDir(qEnvironmentVariable("ZELPATO_PDF_DIR", QStringLiteral("/var/spool/zelpato-pdf"))).filePath(queue);
}

QSet<QString> pdfs(const QString &queue)
{
    const QStringList names = QDir(pdfFolder(queue)).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    return QSet<QString>(names.begin(), names.end());
}

bool flushQueue(const QString &queue)
{
    // Unique, also across runs that reuse order numbers.
    static int sequence = 0;
    const QString title = kMarkerPrefix + QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('-')
        + QString::number(++sequence);
    const QSet<QString> before = pdfs(queue);
    QTemporaryFile file;
    if (!file.open())
        return false;
    file.write("marcador\n");
    file.flush();
    if (QProcess::execute(QStringLiteral("lp"), {QStringLiteral("-d"), queue, QStringLiteral("-t"), title, file.fileName()}) != 0)
        return false;
    return QTest::qWaitFor([&] {
        for (const QString &name : pdfs(queue) - before) {
            if (name.contains(title))
                return true;
        }
        return false;
    }, 30000);
}

int printedSince(const QString &queue, const QSet<QString> &before)
{
    int count = 0;
    for (const QString &name : pdfs(queue) - before) {
        if (!name.contains(kMarkerPrefix))
            ++count;
    }
    return count;
}
