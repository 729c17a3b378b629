#pragma once

#include <QSignalSpy>
#include <QString>

// What the main-window tests share: the demo restaurant, the path of its
// shift list with an all-day shift to put there, and two small helpers.

constexpr int kRestaurant = 42;
constexpr char kShiftsPath[] = "/prj/api/merchants/getdiario/";
constexpr char kAllDayShift[] = R"([{"hora_inicio":"00:00","hora_final":"23:59"}])";

// Copies the files of one folder into another (made when missing); false
// when the source is missing or empty or a copy fails.
bool copyFolder(const QString &from, const QString &to);

// Whether a spy saw a signal whose first argument is `text`.
bool spyHas(const QSignalSpy &spy, const QString &text);
