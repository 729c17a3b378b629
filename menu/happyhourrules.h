#pragma once

#include <QDateTime>
#include <QString>

// Plain rules of the happy-hour editor, kept apart from the dialog so they can
// be checked without widgets.

// Week-day mask bits, Monday 1 to Sunday 64, as the platform numbers them.
enum WeekDayBit {
    Segunda = 1,
    Terca = 2,
    Quarta = 4,
    Quinta = 8,
    Sexta = 16,
    Sabado = 32,
    Domingo = 64,
};

// The short names of the days set in `mask` ("SEG|QUA"), Monday first; bits
// above Sunday are ignored and a mask of 0 gives an empty text.
QString weekDayNames(int mask);

// A window start or end cell of the happy-hour list ("dd/MM/yyyy hh:mm"). An
// empty or unreadable cell means "no window yet" and gives `now`.
QDateTime happyHourCellTime(const QString &cell, const QDateTime &now);

// The price a row starts from: its promotional price, or the normal price when
// it has none (0).
float happyHourStartPrice(const QString &promocao, const QString &normal);
