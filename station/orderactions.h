#pragma once

#include <functional>
#include <memory>

#include <QHash>
#include <QObject>
#include <QString>

class BrokerPublisher;

// The order status changes the operator asked for, each carried to its end
// whatever becomes of the window that asked: the write on the platform, then,
// once the platform recorded it, the announcement "status:<restaurant>:
// <order>:<status>" to every station and, for an approval, the receipt. An
// order dialog only asks for an action and shows its progress; it may be
// closed or gone by the time the platform answers, and the receipt still
// comes out once and the other stations still hear of it.
//
// One action per order at a time: while an order's write is out, another
// action on it (from the same dialog or from one opened again) is refused.
// The station owns one; it lives as long as the station.
class OrderActions : public QObject
{
    Q_OBJECT

public:
    // What an action is, as the dialog asks for it.
    struct Request
    {
        int order = 0;
        int restaurant = 0;
        int status = 0; // 1 approved, 2 cancelled, 3 handed to delivery
        QString remark; // the order's "info_final" as written
        QString receipt; // printed once the write succeeded; empty prints nothing
        // Carries the announcement; kept alive until it has sent or dropped it.
        std::shared_ptr<BrokerPublisher> publisher;
    };

    // Puts a receipt of `order` on the station's printers.
    using Print = std::function<void(const QString &receipt, int order)>;

    explicit OrderActions(QObject *parent = nullptr);
    ~OrderActions() override;

    void setPrint(Print print);

    // Sends the action's write; false (and nothing sent) when an action on
    // the same order is still out.
    bool start(const Request &request);
    // An action on `order` is out: its write has not been answered yet.
    bool isBusy(int order) const { return m_busy.contains(order); }

signals:
    // The platform answered an action's write: `ok` when it recorded the new
    // status, in which case the announcement and the receipt have just been
    // handed on. Emitted once per action, whether or not a window still
    // watches.
    void written(int order, int status, bool ok);

private:
    void finish(const Request &request, bool ok);

    Print m_print;
    QHash<int, int> m_busy; // order -> status being written
};

// What the operator is told when the platform did not record an action whose
// dialog is no longer there to say it: "Pedido 1003 NÃO foi aprovado no site!".
QString orderActionFailedText(int order, int status);
