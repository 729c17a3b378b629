#include "station/stationmessages.h"

QString messageText(const QByteArray &payload)
{
    const int end = payload.indexOf('\0');
    return QString::fromUtf8(end < 0 ? payload : payload.left(end));
}

QStringList splitMessage(const QString &text)
{
    return text.split(QLatin1Char(':'));
}

QStringList messageFields(const QByteArray &payload)
{
    return splitMessage(messageText(payload));
}

int messageNumber(const QStringList &fields, int n)
{
    if (n < 1 || n > fields.size())
        return 0;
    bool ok = false;
    const int value = fields.at(n - 1).toInt(&ok);
    return ok ? value : 0;
}

QString statusSiteMessage(int idPizzaria, int shopStatus, int manualMode, int espera)
{
    return QStringLiteral("statussite:%1:%2:%3:%4").arg(idPizzaria).arg(shopStatus).arg(manualMode).arg(espera);
}

QString stateMessageKey(const QString &text)
{
    // Cheap for every other message: the station hears every restaurant's.
    if (!text.startsWith(QLatin1String("statussite:")))
        return QString();
    const int restaurantEnd = text.indexOf(QLatin1Char(':'), 11);
    if (restaurantEnd <= 11)
        return QString();
    return text.left(restaurantEnd);
}

QString closeLojaMessage(int idPizzaria)
{
    return QStringLiteral("closeloja:%1:0:4").arg(idPizzaria);
}

QString instanciaMessage(int idPizzaria, const QString &hostName, qint64 startStampMs)
{
    // One multi-argument arg(): a "%" in the host name stays text.
    return QStringLiteral("instancia:%1:%2:%3")
        .arg(QString::number(idPizzaria), hostName, QString::number(startStampMs));
}

QString orderStatusMessage(int idPizzaria, int order, int status)
{
    return QStringLiteral("status:%1:%2:%3").arg(idPizzaria).arg(order).arg(status);
}

QString droppedMessageNotice(const QString &message)
{
    const QStringList fields = splitMessage(message);
    const QString word = fields.value(0);
    const QString unreachable = QStringLiteral(" (broker inacessível)");
    if (word == QLatin1String("instancia"))
        return QString();
    if (word == QLatin1String("statussite"))
        return QStringLiteral("O estado da loja não chegou às outras estações") + unreachable;
    if (word == QLatin1String("closeloja"))
        return QStringLiteral("O fechamento da loja não chegou às outras estações") + unreachable;
    if (word == QLatin1String("status") && messageNumber(fields, 3) > 0)
        return QStringLiteral("A mudança do pedido %1 não chegou às outras estações").arg(messageNumber(fields, 3))
            + unreachable;
    return QStringLiteral("Uma mensagem não chegou às outras estações") + unreachable;
}

MessageEffects interpretMessage(const QStringList &fields, const StationIdentity &station)
{
    MessageEffects effects;
    const int count = fields.size();
    if (count > 3) {
        effects.announcesOrder = true;
        effects.announcedOrder = messageNumber(fields, 3);
    }
    // A station that is not logged in (id 0) serves no restaurant: a field 2
    // that is not a number also reads 0 and must not match it.
    if (count < 2 || station.idPizzaria == 0 || messageNumber(fields, 2) != station.idPizzaria)
        return effects;

    const QString &command = fields.at(0);
    if (command == QLatin1String("statussite")) {
        if (count < 5)
            return effects;
        // A shop is open (1) or closed (0) and waits no negative time: any
        // other value would be adopted, written and passed on to every
        // station of the restaurant.
        const int shopStatus = messageNumber(fields, 3);
        const int espera = messageNumber(fields, 5);
        if ((shopStatus != 0 && shopStatus != 1) || espera < 0)
            return effects;
        effects.command = MessageEffects::StatusSite;
        effects.shopStatus = shopStatus;
        effects.manualMode = messageNumber(fields, 4);
        effects.espera = espera;
    } else if (command == QLatin1String("closeloja")) {
        effects.command = MessageEffects::CloseLoja;
    } else if (command == QLatin1String("aprovado") || command == QLatin1String("cancelado")) {
        effects.command = MessageEffects::OrderSettled;
    } else if (command == QLatin1String("pedido_novo")) {
        effects.command = MessageEffects::NewOrder;
    } else if (command == QLatin1String("instancia")) {
        if (count < 4)
            return effects;
        effects.command = MessageEffects::Instance;
        // Both stamps are decimal millisecond counts of equal length, so the
        // text order is the time order; equal stamps are this station itself.
        effects.closeDuplicate
            = fields.at(2) == station.hostName && fields.at(3) < QString::number(station.startStampMs);
    }
    return effects;
}
