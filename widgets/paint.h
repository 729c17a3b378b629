#pragma once

#include <QString>

class QAbstractButton;
class QLabel;
class QWidget;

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

// Makes every label under `root` show its text as plain text. Names,
// addresses and notes come from the platform, typed by customers: a label's
// default (rich text when the text looks like HTML) would render
// "<h1>PAGO</h1>" as a heading instead of those characters.
void showPlainText(QWidget *root);
