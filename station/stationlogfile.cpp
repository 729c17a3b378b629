/*
 * Routes every Qt log message through one process-wide handler into a StationLogFile, which
 * appends one formatted line per message to a file named for its clock's date. The log switches
 * files when that date changes, and it prunes expired dated files each time it opens one.
 * installStationLog builds the log and installs the handler. The log object and the terminal flag
 * are shared state, guarded by one mutex that both functions take. Lines are also copied to
 * standard error when it is a terminal, or when no log exists.
 */
#include "station/stationlogfile.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include <QDir>
#include <QMap>
#include <QRegularExpression>
#include <QLoggingCategory>

namespace {

const QString kPrefix = QStringLiteral("station-");
const QString kSuffix = QStringLiteral(".log");

constexpr QFileDevice::Permissions kOwnerFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ExeOwner | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
constexpr QFileDevice::Permissions kOwnerFile
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

// The day of a name the log writes; an invalid date for any other name.
QDate dayOfName(const QString &name)
{
    // Static, so the pattern is compiled once. The anchors accept only exact names, and fromString
    // turns a well-formed but impossible date into an invalid QDate.
    static const QRegularExpression pattern(QStringLiteral("^station-(\\d{4}-\\d{2}-\\d{2})\\.log$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return QDate();
    return QDate::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd"));
}

void restrictToOwner(const QString &path, QFileDevice::Permissions permissions)
{
    // Permissions are written only when they differ. A failure is reported but does not stop
    // logging.
    if (QFile::permissions(path) != permissions && !QFile::setPermissions(path, permissions))
        std::fprintf(stderr, "zelpato-station: cannot restrict %s to its owner\n", qPrintable(path));
}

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
    // The handler may run on any thread that logs, so each write and terminal copy is serialised
    // here.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_log)
        g_log->write(type, category, message);
    // Without a log, messages still reach standard error instead of vanishing.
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
    // A null clock falls back to wall-clock time.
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
    // Also reopens after a failed open, so a folder that later becomes writable is retried on the
    // next message.
    if (now.date() != m_day || !m_file.isOpen())
        open(now.date());
    if (!m_file.isOpen())
        return false;
    const QByteArray line = format(now, type, category, message).toUtf8() + '\n';
    const bool written = m_file.write(line) == line.size();
    // Flushed per line so a crash loses no line already written.
    m_file.flush();
    return written;
}

void StationLogFile::open(const QDate &day)
{
    m_file.close();
    m_day = day;
    // The folder is restricted only when it exists. Pruning below runs even when the file failed
    // to open.
    if (QDir().mkpath(m_folder))
        restrictToOwner(m_folder, kOwnerFolder);
    m_file.setFileName(QDir(m_folder).filePath(fileNameFor(day)));
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        std::fprintf(stderr, "zelpato-station: cannot write the log %s\n", qPrintable(m_file.fileName()));
    deleteOld(day);
}

QStringList StationLogFile::expiredFiles(const QStringList &names, const QDate &today, int daysKept)
{
    // The log's own days up to today, oldest first; today counts as logged.
    QMap<QDate, QString> logged;
    for (const QString &name : names) {
        const QDate day = dayOfName(name);
        if (day.isValid() && day < today)
            logged.insert(day, name);
    }
    // With daysKept 14, oldestKept is 13 days before today, so today plus 13 earlier days make the
    // window.
    const QDate oldestKept = today.addDays(-(daysKept - 1));
    QStringList older; // newest first
    int daysInWindow = 1; // today's
    QDate oldestInWindow = today;
    for (auto it = logged.constBegin(); it != logged.constEnd(); ++it) {
        if (it.key() < oldestKept) {
            older.prepend(it.value());
        } else {
            ++daysInWindow;
            oldestInWindow = qMin(oldestInWindow, it.key());
        }
    }
    if (older.isEmpty())
        return {};
    // The days logged lately reach back to the older files: today's date
    // agrees with the log's, and every older file has had its days.
    const QDate newestOlder = dayOfName(older.constFirst());
    // Example with daysKept 14: if every day of the window was logged, oldestInWindow is 13 days
    // back. The newest older file is then 1 day before it, and all older files go.
    if (newestOlder.daysTo(oldestInWindow) <= daysKept)
        return older;
    // A gap wider than the days kept: the clock jumped forward or the
    // station was off. The log keeps `daysKept` days logged in all.
    return older.mid(qMax(0, daysKept - daysInWindow));
}

void StationLogFile::deleteOld(const QDate &today)
{
    QDir folder(m_folder);
    const QStringList files = folder.entryList(QDir::Files);
    const QStringList expired = expiredFiles(files, today, m_daysKept);
    for (const QString &name : files) {
        if (expired.contains(name))
            folder.remove(name);
        else if (dayOfName(name).isValid())
            restrictToOwner(folder.filePath(name), kOwnerFile);
    }
}

void installStationLog(const QString &folder, bool verbose)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Reassigning destroys any previous log, closing its file, while the handler is locked
        // out.
        g_log = std::make_unique<StationLogFile>(folder);
        g_toTerminal = isatty(STDERR_FILENO);
    }
    if (!verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // Installed last, so earlier messages still go to Qt's default handler.
    qInstallMessageHandler(handleMessage);
}
