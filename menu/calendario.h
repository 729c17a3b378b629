#pragma once

#include <QDate>
#include <QDialog>
#include <QtGlobal>

namespace Ui {
class Calendario;
}

// The date picker of the happy-hour window: the caller hands it a date-time,
// runs it modally and reads the selected date afterwards. A click on a day
// closes it at once; closing it any other way keeps the date it opened on (or
// the one reached with the keyboard).
class Calendario : public QDialog
{
    Q_OBJECT
public:
    explicit Calendario(QWidget *parent = nullptr);
    ~Calendario() override;

    // Selects the local date of `segundos` (seconds since the epoch); 0 selects today.
    void setDataHora(qint64 segundos);
    QDate dataSelecionada() const;

public slots:
    void on_calendarWidget_clicked(const QDate &date);

private:
    Ui::Calendario *m_ui;
};
