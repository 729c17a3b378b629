/*
 * Wraps a calendar widget in a modal dialog that opens on a given moment's date and closes with
 * the day the user clicks.
 */
#include "menu/calendario.h"

#include <QDateTime>

#include "ui_calendario.h"

Calendario::Calendario(QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::Calendario)
{
    m_ui->setupUi(this);
}

Calendario::~Calendario()
{
    delete m_ui;
}

void Calendario::setDataHora(qint64 segundos)
{
    if (segundos == 0) {
        m_ui->calendarWidget->setSelectedDate(QDate::currentDate());
        return;
    }
    m_ui->calendarWidget->setSelectedDate(QDateTime::fromSecsSinceEpoch(segundos).date());
}

QDate Calendario::dataSelecionada() const
{
    return m_ui->calendarWidget->selectedDate();
}

void Calendario::on_calendarWidget_clicked(const QDate &date)
{
    // The clicked day is already the calendar's selection, so accepting is enough for
    // dataSelecionada to return it.
    Q_UNUSED(date)
    accept();
}
