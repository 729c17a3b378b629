/*
 * Ties a print monitor to the window's printing row: the monitor's changes redraw the row, its new
 * troubles become "Impressão" balloons, and the two buttons drive acknowledge and reprint. show()
 * joins the monitor's trouble lines and the order lines from addOrderTrouble in one label.
 */
#include "app/printingpanel.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "orders/printmonitor.h"

PrintingPanel::PrintingPanel(const QString &recordFile, QWidget *row, QLabel *line, QPushButton *ciente,
                             QPushButton *reimprimir, QObject *parent)
    : QObject(parent)
    , m_monitor(new PrintMonitor(recordFile, this))
    , m_row(row)
    , m_line(line)
    , m_reimprimir(reimprimir)
{
    connect(m_monitor, &PrintMonitor::changed, this, &PrintingPanel::show);
    connect(m_monitor, &PrintMonitor::newTrouble, this,
            [this](const QString &text) { emit balloon(QStringLiteral("Impressão"), text); });
    connect(ciente, &QPushButton::clicked, m_monitor, &PrintMonitor::acknowledge);
    // Connected after acknowledge, so Qt calls it second: show() reads the monitor's state once
    // the acknowledgement is taken, and the order lines go with it.
    connect(ciente, &QPushButton::clicked, this, [this] {
        m_orderLines.clear();
        show();
    });
    connect(reimprimir, &QPushButton::clicked, m_monitor, &PrintMonitor::reprint);
    show();
    const QString setAside = m_monitor->recordSetAside();
    if (!setAside.isEmpty()) {
        // Deferred to the next event-loop turn because a signal sent inside the constructor
        // reaches no one: the owner can connect to balloon only after construction.
        QTimer::singleShot(0, this, [this, setAside] {
            emit balloon(QStringLiteral("Impressão"),
                         QStringLiteral("Registro de impressões ilegível, guardado como %1").arg(setAside));
        });
    }
}

void PrintingPanel::poll(const QStringList &printers)
{
    m_monitor->setPrinters(printers);
    m_monitor->poll();
}

bool PrintingPanel::wantsAlarm() const
{
    return m_monitor->wantsAlarm();
}

void PrintingPanel::addOrderTrouble(const QString &line)
{
    m_orderLines.append(line);
    show();
}

void PrintingPanel::show()
{
    // The monitor's lines come first, then the order lines; an empty result hides the whole row.
    const QStringList lines = m_monitor->troubleLines() + m_orderLines;
    m_line->setText(lines.join(QLatin1Char('\n')));
    m_reimprimir->setEnabled(m_monitor->hasFailedReceipts());
    m_row->setVisible(!lines.isEmpty());
}
