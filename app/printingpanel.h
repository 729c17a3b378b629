#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class PrintMonitor;
class QLabel;
class QPushButton;
class QWidget;

// The main window's printing row: it owns the print monitor that follows
// every receipt and watches the printers, and shows its troubles as a red
// line of their own ("Impressora Cozinha: pedido 1005 não impresso") with
// "Ciente" (the operator has seen it: the alarm stops until a new trouble)
// and "Reimprimir" (the failed receipts come out again, never twice). Order
// changes the platform did not record after their dialog was closed are
// lines of the same row.
class PrintingPanel : public QObject
{
    Q_OBJECT

public:
    // `row` holds the label and the two buttons; it is hidden while all is well.
    PrintingPanel(const QString &recordFile, QWidget *row, QLabel *line, QPushButton *ciente, QPushButton *reimprimir,
                  QObject *parent = nullptr);

    PrintMonitor *monitor() const { return m_monitor; }
    // The configured printers are watched even without a job; asks the
    // printing system again (every 5 s step).
    void poll(const QStringList &printers);
    // A trouble the operator has not acknowledged.
    bool wantsAlarm() const;
    // A line of its own for an order whose change the platform did not
    // record after its dialog was gone; "Ciente" takes it away.
    void addOrderTrouble(const QString &line);

signals:
    void balloon(const QString &title, const QString &text);

private:
    void show();

    PrintMonitor *m_monitor;
    QWidget *m_row;
    QLabel *m_line;
    QPushButton *m_reimprimir;
    QStringList m_orderLines;
};
