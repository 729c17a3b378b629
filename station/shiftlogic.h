#pragma once

#include <functional>

#include <QDate>
#include <QDateTime>
#include <QJsonDocument>
#include <QList>
#include <QString>
#include <QTime>

// The rules behind the shop's automatic opening and closing: the day's
// shifts as the platform lists them ("hora_inicio" / "hora_final", "hh:mm"),
// whether one of them is open at a given moment, the texts of the shift
// label and the decision of the 5-second status step. Everything here is a
// plain function of its inputs, `now` included; StationCore does the
// platform calls and keeps the state.
//
// A shift whose end is earlier than its start runs past midnight. It belongs
// to the day it starts on, so after midnight it is found in yesterday's list:
// that is why the station keeps two lists (ShiftDays) and reads them again on
// the first status step of a new day.

// One shift of a day's list, as times of day.
struct DailyShift
{
    QTime start;
    QTime end;
};

// The bounds of a shift on a given day (the end on the next day for a shift
// that runs past midnight).
struct ShiftWindow
{
    QDateTime open;
    QDateTime close;
};

// The shifts in a day's document, in list order. Entries whose times do not
// read as "hh:mm" are left out; anything but an array gives no shifts.
QList<DailyShift> dailyShifts(const QJsonDocument &diario);

// The bounds of `shift` when it starts on `day`.
ShiftWindow shiftOn(const DailyShift &shift, const QDate &day);

// Whether a shift is open at `now`: one of today's shifts (started on
// now's date) or one of yesterday's that runs past midnight. A shift is
// open when its start lies at least one whole second before `now` and its
// end at least one whole second after (11:00-15:00 is open from 11:00:01 to
// 14:59:59). `window` receives the open shift's bounds and is left alone when
// none is open.
bool checkShift(const QJsonDocument &today, const QJsonDocument &yesterday, const QDateTime &now, ShiftWindow *window);

// The shift bounds shown at log-in: the last shift of today's list on now's
// date, or the whole day (00:00:00 to 23:59:59) when the list is empty.
ShiftWindow defineTurnoZPjson(const QJsonDocument &diario, const QDateTime &now);

// The texts of label_funcionamento.
QString manualShiftText();
QString automaticShiftText(const ShiftWindow &window);

// The shift lists the station works with and the date `today` belongs to.
// A list that could not be read is empty and marked unread, so the next
// status step reads it again.
struct ShiftDays
{
    QDate day; // invalid before the first read
    QJsonDocument today;
    QJsonDocument yesterday;
    bool todayRead = false;
    bool yesterdayRead = false;
};

// The platform's number for the day of the week of `date`: Monday 1 to Sunday 7.
int shiftDayNumber(const QDate &date);

// Whether `days` must be read (again) at `now`: never read, a read that
// failed, or now lies on another date than the one they were read for.
bool shiftsNeedRead(const ShiftDays &days, const QDateTime &now);

// Brings `days` to `date` without reading: on the next day the old today
// becomes yesterday, on any other date both lists are unread.
void rollShiftDays(ShiftDays *days, const QDate &date);

// Brings `days` to now's date, reading with `read` only what is missing.
// `read` takes the day number (shiftDayNumber) and returns the platform's
// document, null on failure. On the next day the old today becomes
// yesterday without a read. Returns true when both lists are known.
bool refreshShiftDays(ShiftDays *days, const QDateTime &now, const std::function<QJsonDocument(int dia)> &read);

// The platform's status record (reply of getstatus2), its values read as
// texts converted to integers (a missing or non-text value gives 0).
struct StatusRecord
{
    int espera = 0;
    int takeoff = 0;
    int status = 0;
};

// Reads the record; false for a failed read (anything but an object), in
// which case the caller keeps the values it had.
bool readStatusRecord(const QJsonDocument &reply, StatusRecord *record);

// Steps 3 and 4 of the status step: what the station wants after looking at
// the mode and the shifts. In manual mode the status stays and the label is
// "Manual"; in automatic mode the shop opens inside a shift (label with its
// bounds) and closes outside, keeping the previous label. While today's
// shifts are unread nothing changes.
struct ShopDecision
{
    int shopStatus = 0;
    QString shiftText;
    bool inShift = false;
    ShiftWindow window; // the open shift when inShift
};

ShopDecision decideShopStatus(bool manualMode, int shopStatus, const QString &shiftText, const ShiftDays &days,
                              const QDateTime &now);

// The longest waiting or take-away time, in minutes: what the main window's
// three-digit displays can show.
constexpr int kMaxTimeMinutes = 999;

// The minutes a keypad entry gives for a waiting or take-away time (the
// number truncated toward zero), or -1 when the entry is negative, above
// kMaxTimeMinutes or not a number: such a time would be written on the
// platform but refused by the other stations, or overflow.
int timeMinutesFromEntry(float value);
