#pragma once

#include <QString>

class QAbstractButton;
class QLabel;

// The status colours of labels and buttons.
constexpr char kGreenLabel[] = "QLabel{ background-color: green }";
constexpr char kRedLabel[] = "QLabel{ background-color: red }";
constexpr char kYellowLabel[] = "QLabel{ background-color: yellow }";
constexpr char kClearLabel[] = "QLabel{ background-color: transparent }";
constexpr char kGreenButton[] = "QPushButton{ background-color: green }";
constexpr char kRedButton[] = "QPushButton{ background-color: red }";

// Sets a label's or button's text and style sheet, each only when it
// changes. Every new style sheet gives the widget a new palette, and the
// style caches what it draws under the palette's key: repainting the same
// colours every tick would fill the pixmap cache with entries that are
// never used again.
void paint(QLabel *label, const QString &text, const char *styleSheet);
void paint(QAbstractButton *button, const QString &text, const char *styleSheet);
