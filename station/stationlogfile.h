#pragma once

#include <functional>

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The station's log: one file a day in its working folder,
// logs/station-YYYY-MM-DD.log, each line with time, level and category;
// files older than the days kept are deleted when the log opens and each
// time the day changes (see expiredFiles()). The folder and its files are
// the owner's only: the log tells what the station did all day. The clock
// is injectable, so rotation and retention are tested without waiting for
// midnight.
class StationLogFile
{
public:
    using Clock = std::function<QDateTime()>;
    static constexpr int kDaysKept = 14;

    explicit StationLogFile(const QString &folder, Clock clock = Clock(), int daysKept = kDaysKept);

    // Appends one line, opening the day's file (and deleting old ones) when
    // the day changed. False when the file cannot be written.
    bool write(QtMsgType type, const char *category, const QString &message);
    // The line as written, without the line break.
    static QString format(const QDateTime &when, QtMsgType type, const char *category, const QString &message);
    QString currentFile() const { return m_file.fileName(); }
    static QString fileNameFor(const QDate &day);

    // Which of the file names in the log's folder go on `today`. Only names
    // the log writes (exactly station-YYYY-MM-DD.log with a real date) are
    // ever deleted, never today's nor a later day's (a clock set back leaves
    // the days logged before it alone). A file goes when it is `daysKept`
    // days old or more by the date in its name, while the days logged
    // since reach back to it without a gap longer than `daysKept`. After
    // such a gap (a clock set forward, or a station off for weeks) the last
    // days logged before it stay until as many new days are logged, one
    // going each new day, so that a wrong clock never wipes the log.
    static QStringList expiredFiles(const QStringList &names, const QDate &today, int daysKept = kDaysKept);

private:
    void open(const QDate &day);
    void deleteOld(const QDate &today);

    QString m_folder;
    Clock m_clock;
    int m_daysKept;
    QDate m_day;
    QFile m_file;
};

// Sends the process's log to a StationLogFile in `folder` (and to standard
// error when that is a terminal). Below warnings only the station's info
// lines go out unless `verbose`, so that at the default level the log holds
// no customer's data, no per-message lines and no secrets; QT_LOGGING_RULES
// still overrides.
void installStationLog(const QString &folder, bool verbose);
