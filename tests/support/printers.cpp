/*
 * Helpers for tests that print through CUPS. A check takes a pdfs() snapshot of a queue's folder,
 * sends its jobs, calls flushQueue(), then passes the snapshot to printedSince(). TestPrinterQueue
 * makes a private queue on the copied test backend: installBackend() must come before create().
 * remove(), which the destructor also runs, deletes only a queue that create() made. runCommand()
 * runs the lpadmin and cupsenable/cupsdisable calls.
 */
#include "printers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryFile>
#include <QTest>

namespace {

const QString kMarkerPrefix = QStringLiteral("marcador-");

} // namespace

QString pdfFolder(const QString &queue)
{
    // With ZELPATO_PDF_DIR unset, queue "Cozinha" maps to /var/spool/zelpato-pdf/Cozinha.
    return QDir(qEnvironmentVariable("ZELPATO_PDF_DIR", QStringLiteral("/var/spool/zelpato-pdf"))).filePath(queue);
}

QSet<QString> pdfs(const QString &queue)
{
    // A missing folder gives an empty list, so an empty set.
    const QStringList names = QDir(pdfFolder(queue)).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    return QSet<QString>(names.begin(), names.end());
}

bool flushQueue(const QString &queue)
{
    // Unique, also across runs that reuse order numbers.
    static int sequence = 0;
    // The title joins the prefix, the time in milliseconds and a per-process count, so two flushes
    // in the same millisecond still differ.
    const QString title = kMarkerPrefix + QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('-')
        + QString::number(++sequence);
    // Taken before lp runs, so the marker's PDF is always among the new names.
    const QSet<QString> before = pdfs(queue);
    QTemporaryFile file;
    if (!file.open())
        return false;
    file.write("marcador\n");
    file.flush();
    // Any nonzero result, including lp failing to start, counts as failure.
    if (QProcess::execute(QStringLiteral("lp"),
                          {QStringLiteral("-d"), queue, QStringLiteral("-t"), title, file.fileName()})
        != 0)
        return false;
    // Polls while processing events for up to 30 s, and matches only names that are new since the
    // snapshot and carry this title.
    return QTest::qWaitFor(
        [&] {
        for (const QString &name : pdfs(queue) - before) {
            if (name.contains(title))
                return true;
        }
        return false;
        },
        30000);
}

int printedSince(const QString &queue, const QSet<QString> &before)
{
    int count = 0;
    // Example: before {a.pdf}, now {a.pdf, b.pdf and a marker PDF} gives 1.
    for (const QString &name : pdfs(queue) - before) {
        if (!name.contains(kMarkerPrefix))
            ++count;
    }
    return count;
}

namespace {

const char kBackendSource[] = ZELPATO_SOURCE_DIR "/scripts/lib/cups-test-backend";
const char kBackendPath[] = "/usr/lib/cups/backend/zelpatotest";

} // namespace

bool runCommand(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool done
        = process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return done;
}

bool TestPrinterQueue::installBackend()
{
    // QFile::copy does not overwrite, so an older copy is removed first.
    QFile::remove(QString::fromLatin1(kBackendPath));
    // CUPS runs a backend as root only when nobody else may run or change it.
    return QFile::copy(QString::fromLatin1(kBackendSource), QString::fromLatin1(kBackendPath))
        && QFile::setPermissions(QString::fromLatin1(kBackendPath),
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TestPrinterQueue::removeBackend()
{
    QFile::remove(QString::fromLatin1(kBackendPath));
}

TestPrinterQueue::TestPrinterQueue(const QString &name, const QString &folder)
    : m_name(name)
    , m_folder(folder)
{ }

TestPrinterQueue::~TestPrinterQueue()
{
    remove();
}

bool TestPrinterQueue::create(QString *output)
{
    // The URI scheme names the backend installed as zelpatotest; m_created records success so that
    // remove() only deletes a queue made here.
    m_created = runCommand(QStringLiteral("lpadmin"),
                           {QStringLiteral("-p"), m_name, QStringLiteral("-E"), QStringLiteral("-v"),
                            QStringLiteral("zelpatotest:") + m_folder, QStringLiteral("-m"), QStringLiteral("raw")},
                           output);
    return m_created;
}

void TestPrinterQueue::remove()
{
    if (m_created)
        runCommand(QStringLiteral("lpadmin"), {QStringLiteral("-x"), m_name});
    m_created = false;
    // Also clears the failure flag, so a later queue on the same folder starts printing again.
    setFailing(false);
}

void TestPrinterQueue::setFailing(bool failing)
{
    const QString flag = QDir(m_folder).filePath(QStringLiteral(".falhar"));
    if (failing) {
        QFile file(flag);
        (void)file.open(QIODevice::WriteOnly);
    } else {
        QFile::remove(flag);
    }
}

bool TestPrinterQueue::setStopped(bool stopped)
{
    return runCommand(stopped ? QStringLiteral("cupsdisable") : QStringLiteral("cupsenable"), {m_name});
}

int TestPrinterQueue::outputs() const
{
    return QDir(m_folder).entryList({QStringLiteral("job-*")}, QDir::Files).size();
}
