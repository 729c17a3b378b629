#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The station message protocol: the short colon-separated texts that all
// stations, order dialogs and the platform exchange on the "logs" fanout
// exchange. Field 1 is the command word, field 2 the publisher's restaurant
// id; every station sees every message and acts only on its own restaurant's.
// These functions build the texts and decide what a received one asks of a
// station, without touching any window, so the rules are tested on their own.

// Order status codes, as the "status" message and the platform carry them.
enum OrderStatus { OrderNew = 0, OrderApproved = 1, OrderCancelled = 2, OrderDelivered = 3 };

// Name of the fanout exchange every station and the platform share.
constexpr char kStationExchange[] = "logs";

// The text of a received payload: the bytes up to the first zero byte, as
// UTF-8. The station keeps this text until its next tick.
QString messageText(const QByteArray &payload);

// The fields of a message text, split at ":" with empty fields kept. The
// station reads every message it processes through these two functions
// only.
QStringList splitMessage(const QString &text);
// splitMessage(messageText(payload)).
QStringList messageFields(const QByteArray &payload);

// Field `n` (1-based) as a decimal integer; 0 when missing or not a number.
int messageNumber(const QStringList &fields, int n);

QString statusSiteMessage(int idPizzaria, int shopStatus, int manualMode, int espera);
QString closeLojaMessage(int idPizzaria);
QString instanciaMessage(int idPizzaria, const QString &hostName, qint64 startStampMs);
QString orderStatusMessage(int idPizzaria, int order, int status);

// What a state message sets, as "statussite:<restaurant>": a later message
// with the same key replaces what an earlier one said, so the earlier one
// must not be sent again after it. Empty for every other message (they are
// events, not states).
QString stateMessageKey(const QString &text);

// What the operator is told when `message` could not be published within the
// publisher's minute: what the other stations did not hear. Empty for a
// heartbeat ("instancia"), which the next minute repeats and whose loss the
// reception label already shows.
QString droppedMessageNotice(const QString &message);

// What this station is: the restaurant it serves and its single-instance
// identity.
struct StationIdentity
{
    int idPizzaria = 0;
    QString hostName;
    qint64 startStampMs = 0;
};

// What one received message asks of a station.
struct MessageEffects
{
    enum Command {
        None, // another restaurant, unknown word, or too few fields
        StatusSite, // adopt shopStatus, manualMode and espera; write the status again
        CloseLoja, // write the shop closed and close the window
        OrderSettled, // "aprovado" / "cancelado": reload the list, clear new orders
        NewOrder, // "pedido_novo": new orders, reload, postpone the poll
        Instance, // "instancia" of the own restaurant
    };
    Command command = None;
    int shopStatus = 0;
    int manualMode = 0;
    int espera = 0;
    // "instancia" from an earlier copy on this computer: close the window.
    bool closeDuplicate = false;
    // Messages of four or more fields announce field 3 as an order number,
    // whatever the command or restaurant (order dialogs close on it).
    bool announcesOrder = false;
    int announcedOrder = 0;
};

MessageEffects interpretMessage(const QStringList &fields, const StationIdentity &station);
