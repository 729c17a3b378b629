/*
 * Decides whether the shop should be open from the platform's daily shift lists, each an array of
 * objects with hora_inicio and hora_final times. ShiftDays caches today's and yesterday's lists:
 * refreshShiftDays rolls them over when the date changes and rereads whichever is missing.
 * decideShopStatus then uses checkShift to look for a shift window containing now, counting
 * yesterday's overnight shifts too.
 */
#include "station/shiftlogic.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include "platform/replysummary.h"
#include "station/stationlog.h"

namespace {

const QString kTimeFormat = QStringLiteral("hh:mm");

// Whole seconds from `from` to `to`, truncated, are at least one.
bool atLeastOneSecond(const QDateTime &from, const QDateTime &to)
{
    return from.secsTo(to) >= 1;
}

// Strict at both ends by a whole second: with a window of 18:00 to 23:00, 18:00:00.5 is not yet
// open, since secsTo truncates to 0, and 22:59:59.5 is no longer open.
bool openAt(const ShiftWindow &window, const QDateTime &now)
{
    return atLeastOneSecond(window.open, now) && atLeastOneSecond(now, window.close);
}

int textAsInt(const QJsonValue &value)
{
    // Only string values are read; a JSON number or a missing key gives 0, as does text that is
    // not an integer.
    return value.isString() ? value.toString().toInt() : 0;
}

} // namespace

QList<DailyShift> dailyShifts(const QJsonDocument &diario)
{
    QList<DailyShift> shifts;
    const QJsonArray list = diario.array();
    for (const QJsonValue &entry : list) {
        const QJsonObject object = entry.toObject();
        DailyShift shift;
        shift.start = QTime::fromString(object.value(QStringLiteral("hora_inicio")).toString(), kTimeFormat);
        shift.end = QTime::fromString(object.value(QStringLiteral("hora_final")).toString(), kTimeFormat);
        if (shift.start.isValid() && shift.end.isValid())
            shifts.append(shift);
    }
    return shifts;
}

ShiftWindow shiftOn(const DailyShift &shift, const QDate &day)
{
    ShiftWindow window;
    window.open = QDateTime(day, shift.start);
    window.close = QDateTime(day, shift.end);
    // An end before the start runs past midnight: 18:00 to 02:00 closes at 02:00 the next day.
    // Equal times give an empty window that is never open.
    if (window.close < window.open)
        window.close = window.close.addDays(1);
    return window;
}

bool checkShift(const QJsonDocument &today, const QJsonDocument &yesterday, const QDateTime &now, ShiftWindow *window)
{
    const QDate date = now.date();
    for (const DailyShift &shift : dailyShifts(today)) {
        const ShiftWindow candidate = shiftOn(shift, date);
        if (openAt(candidate, now)) {
            *window = candidate;
            return true;
        }
    }
    // Yesterday's shifts only matter when they run into today.
    for (const DailyShift &shift : dailyShifts(yesterday)) {
        // Only yesterday's overnight shifts are tried: one of 20:00 to 02:00 spans yesterday 20:00
        // to today 02:00, so at 01:00 it is open.
        if (!(shift.end < shift.start))
            continue;
        const ShiftWindow candidate = shiftOn(shift, date.addDays(-1));
        if (openAt(candidate, now)) {
            *window = candidate;
            return true;
        }
    }
    return false;
}

ShiftWindow defineTurnoZPjson(const QJsonDocument &diario, const QDateTime &now)
{
    qCDebug(lcShop).noquote() << "defineTurnoZPjson" << replySummary(diario);
    const QDate date = now.date();
    // Without any readable shift the window is the whole day; otherwise the last readable entry
    // wins.
    ShiftWindow window {QDateTime(date, QTime(0, 0, 0)), QDateTime(date, QTime(23, 59, 59))};
    for (const DailyShift &shift : dailyShifts(diario))
        window = shiftOn(shift, date);
    return window;
}

QString manualShiftText()
{
    return QStringLiteral("Manual");
}

QString automaticShiftText(const ShiftWindow &window)
{
    return QStringLiteral("Automático (Abertura: %1 Fechamento: %2)")
        .arg(window.open.toString(kTimeFormat), window.close.toString(kTimeFormat));
}

int shiftDayNumber(const QDate &date)
{
    return date.dayOfWeek();
}

bool shiftsNeedRead(const ShiftDays &days, const QDateTime &now)
{
    return days.day != now.date() || !days.todayRead || !days.yesterdayRead;
}

void rollShiftDays(ShiftDays *days, const QDate &date)
{
    if (days->day == date)
        return;
    // Moving exactly one day forward with today's list read reuses it as yesterday's, saving a
    // read; any other jump clears both.
    const bool nextDay = days->day.isValid() && days->day.addDays(1) == date && days->todayRead;
    days->yesterday = nextDay ? days->today : QJsonDocument();
    days->yesterdayRead = nextDay;
    days->today = QJsonDocument();
    days->todayRead = false;
    days->day = date;
}

bool refreshShiftDays(ShiftDays *days, const QDateTime &now, const std::function<QJsonDocument(int dia)> &read)
{
    const QDate date = now.date();
    rollShiftDays(days, date);
    if (!days->todayRead) {
        const QJsonDocument reply = read(shiftDayNumber(date));
        // A null reply marks a failed read; that day stays unread and is tried again on the next
        // call.
        days->todayRead = !reply.isNull();
        days->today = reply;
    }
    if (!days->yesterdayRead) {
        const QJsonDocument reply = read(shiftDayNumber(date.addDays(-1)));
        days->yesterdayRead = !reply.isNull();
        days->yesterday = reply;
    }
    return days->todayRead && days->yesterdayRead;
}

bool readStatusRecord(const QJsonDocument &reply, StatusRecord *record)
{
    if (!reply.isObject())
        return false;
    const QJsonObject object = reply.object();
    record->espera = textAsInt(object.value(QStringLiteral("espera")));
    record->takeoff = textAsInt(object.value(QStringLiteral("takeoff")));
    record->status = textAsInt(object.value(QStringLiteral("status")));
    return true;
}

ShopDecision decideShopStatus(bool manualMode, int shopStatus, const QString &shiftText, const ShiftDays &days,
                              const QDateTime &now)
{
    ShopDecision decision;
    decision.shopStatus = shopStatus;
    decision.shiftText = shiftText;
    if (manualMode) {
        decision.shiftText = manualShiftText();
        return decision;
    }
    // Manual mode has already returned with the status untouched. Here a shift containing now
    // opens the shop (1), and once today's list was read, finding none closes it (0).
    decision.inShift = checkShift(days.today, days.yesterday, now, &decision.window);
    if (decision.inShift) {
        decision.shopStatus = 1;
        decision.shiftText = automaticShiftText(decision.window);
    } else if (days.todayRead) {
        decision.shopStatus = 0;
    }
    // Otherwise today's shifts are unknown (a read failed): no list is no
    // reason to close the shop; it stays as it is until a read succeeds.
    return decision;
}

int timeMinutesFromEntry(float value)
{
    // NaN fails both comparisons, so it is refused with the rest.
    if (!(value >= 0.0f && value < float(kMaxTimeMinutes + 1)))
        return -1;
    // Truncates toward zero after the range check: 12.7 gives 12, and any value below
    // kMaxTimeMinutes + 1 gives at most kMaxTimeMinutes; negatives and larger values give -1.
    return int(value);
}
