/*
 * Sets text and style sheet on a label or button through one template that compares each with the
 * widget's current value first, and switches every label under a root widget to plain-text format,
 * so their text is never read as markup.
 */
#include "widgets/paint.h"

#include <QAbstractButton>
#include <QLabel>

namespace {

template <typename Widget> void paintWidget(Widget *widget, const QString &text, const char *styleSheet)
{
    if (widget->text() != text)
        widget->setText(text);
    const QString style = QString::fromLatin1(styleSheet);
    if (widget->styleSheet() != style)
        widget->setStyleSheet(style);
}

} // namespace

void paint(QLabel *label, const QString &text, const char *styleSheet)
{
    paintWidget(label, text, styleSheet);
}

void paint(QAbstractButton *button, const QString &text, const char *styleSheet)
{
    paintWidget(button, text, styleSheet);
}

void showPlainText(QWidget *root)
{
    const QList<QLabel *> labels = root->findChildren<QLabel *>();
    for (QLabel *label : labels)
        label->setTextFormat(Qt::PlainText);
}
