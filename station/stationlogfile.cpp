#include "station/stationlogfile.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include <QDir>
#include <QLoggingCategory>

namespace {

const QString kPrefix = QStringLiteral("station-");
const QString kSuffix = QStringLiteral(".log");

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "?";
}

std::mutex g_mutex;
std::unique_ptr<StationLogFile> g_log;
bool g_toTerminal = false;

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const char *category = context.category ? context.category : "default";
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_log)
        g_log->write(type, category, message);
    if (g_toTerminal || !g_log) {
        const QString line = StationLogFile::format(QDateTime::currentDateTime(), type, category, message);
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
    }
}

} // namespace

StationLogFile::StationLogFile(const QString &folder, Clock clock, int daysKept)
    : m_folder(folder)
    , m_clock(std::move(clock))
    , m_daysKept(daysKept)
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTime(); };
}

QString StationLogFile::fileNameFor(const QDate &day)
{
    return kPrefix + day.toString(QStringLiteral("yyyy-MM-dd")) + kSuffix;
}

QString StationLogFile::format(const QDateTime &when, QtMsgType type, const char *category, const QString &message)
{
    return QStringLiteral("%1 %2 %3: %4")
        .arg(when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")), QLatin1String(levelName(type)),
             QLatin1String(category), message);
}

bool StationLogFile::write(QtMsgType type, const char *category, const QString &message)
{
    const QDateTime now = m_clock();
    if (now.date() != m_day || !m_file.isOpen())
        open(now.date());
    if (!m_file.isOpen())
        return false;
    const QByteArray line = format(now, type, category, message).toUtf8() + '\n';
    const bool written = m_file.write(line) == line.size();
    m_file.flush();
    return written;
}

void StationLogFile::open(const QDate &day)
{
    m_file.close();
    m_day = day;
    QDir().mkpath(m_folder);
    m_file.setFileName(QDir(m_folder).filePath(fileNameFor(day)));
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        std::fprintf(stderr, "zelpato-station: cannot write the log %s\n", qPrintable(m_file.fileName()));
    deleteOld(day);
}

void StationLogFile::deleteOld(const QDate &today)
{
    const QDate oldestKept = today.addDays(-(m_daysKept - 1));
    QDir folder(m_folder);
    const QStringList files = folder.entryList({kPrefix + QStringLiteral("*") + kSuffix}, QDir::Files);
    for (const QString &name : files) {
        const QDate day = QDate::fromString(name.mid(kPrefix.size(), 10), QStringLiteral("yyyy-MM-dd"));
        if (day.isValid() && day < oldestKept)
            folder.remove(name);
    }
}

void installStationLog(const QString &folder, bool verbose)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_log = std::make_unique<StationLogFile>(folder);
        g_toTerminal = isatty(STDERR_FILENO);
    }
    if (!verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    qInstallMessageHandler(handleMessage);
}
