// Fuzz target: broker deliveries as any publisher on the shared exchange may
// send them, through the station's message rules and the order-announcement
// history that open order dialogs read.
//
// Input: one delivery per line. The line's first byte advances the clock by
// that many tenths of a second (0 to 25.5 s, so announcements both stay and
// expire); the rest of the line is the payload, zero bytes included.

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "station/orderannouncements.h"
#include "station/stationmessages.h"
#include "fuzzsupport.h"

namespace {

const StationIdentity kStation {7, QStringLiteral("caixa-1"), Q_INT64_C(1700000000000)};

void checkEffects(const QStringList &fields, const StationIdentity &station, const MessageEffects &effects)
{
    fuzzCheck(!fields.isEmpty(), "a payload has at least one field");
    fuzzCheck(effects.announcesOrder == (fields.size() > 3), "four or more fields announce an order");
    fuzzCheck(effects.announcesOrder || effects.announcedOrder == 0, "no order without an announcement");
    if (effects.command == MessageEffects::None) {
        fuzzCheck(!effects.closeDuplicate, "closing needs an instancia message");
        return;
    }
    fuzzCheck(station.idPizzaria != 0, "a station without restaurant acts on nothing");
    fuzzCheck(messageNumber(fields, 2) == station.idPizzaria, "only the own restaurant's messages act");
    if (effects.command == MessageEffects::StatusSite)
        fuzzCheck(fields.size() >= 5, "statussite needs five fields");
    if (effects.command == MessageEffects::Instance)
        fuzzCheck(fields.size() >= 4, "instancia needs four fields");
    else
        fuzzCheck(!effects.closeDuplicate, "closing needs an instancia message");
}

// A station hears its own "instancia" and must stay open; a copy that
// started earlier on the same computer must be told to close.
void checkInstanceRoundTrip(int idPizzaria, const QString &hostName, qint64 stamp)
{
    if (idPizzaria == 0)
        return;
    const StationIdentity self {idPizzaria, hostName, stamp};
    const MessageEffects own
        = interpretMessage(messageFields(instanciaMessage(idPizzaria, hostName, stamp).toUtf8()), self);
    fuzzCheck(own.command == MessageEffects::Instance, "own instancia is recognised");
    fuzzCheck(!own.closeDuplicate, "a station never closes on its own instancia");

    const MessageEffects earlier
        = interpretMessage(messageFields(instanciaMessage(idPizzaria, hostName, stamp - 1).toUtf8()), self);
    fuzzCheck(earlier.closeDuplicate, "an earlier copy on this computer closes");

    const MessageEffects later
        = interpretMessage(messageFields(instanciaMessage(idPizzaria, hostName, stamp + 1).toUtf8()), self);
    fuzzCheck(!later.closeDuplicate, "a later copy does not close this one");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray input(reinterpret_cast<const char *>(data), int(size));
    OrderAnnouncements announcements;
    // What announcements must answer: order -> time of its last announcement.
    QHash<int, qint64> expected;
    qint64 now = Q_INT64_C(1700000000000);

    while (!input.isEmpty()) {
        QByteArray line = takeLine(&input);
        if (line.isEmpty())
            continue;
        now += qint64(uchar(line.at(0))) * 100;
        const QByteArray payload = line.mid(1);

        // The station's own two steps: the text it keeps at arrival, the
        // fields it reads at its next tick.
        const QString text = messageText(payload);
        const QStringList fields = splitMessage(text);
        fuzzCheck(!text.contains(QChar(0)), "the kept text ends at the first zero byte");
        const MessageEffects effects = interpretMessage(fields, kStation);
        checkEffects(fields, kStation, effects);

        // The same message as seen by a station of the publisher's own
        // restaurant and computer, so the command branches are reached.
        const StationIdentity peer {messageNumber(fields, 2), fields.value(2), qint64(fields.value(3).size())};
        const MessageEffects peerEffects = interpretMessage(fields, peer);
        checkEffects(fields, peer, peerEffects);

        if (effects.announcesOrder && effects.announcedOrder != 0) {
            announcements.announce(effects.announcedOrder, now);
            expected.insert(effects.announcedOrder, now);
        }
        // Every other delivery, a dialog looks for the number in field 2.
        if (payload.size() % 2 == 0) {
            const int order = messageNumber(fields, 2);
            const auto it = expected.constFind(order);
            const bool fresh = it != expected.constEnd() && now - it.value() <= OrderAnnouncements::kRetentionMs;
            fuzzCheck(announcements.take(order, now) == fresh, "take finds exactly the fresh announcements");
            expected.remove(order);
            fuzzCheck(!announcements.take(order, now), "an announcement is taken once");
        }
        fuzzCheck(announcements.size() <= expected.size(), "the history holds nothing unannounced");

        static const QRegularExpression hostChars(QStringLiteral("^[A-Za-z0-9.-]{1,63}$"));
        const QString host = fields.value(2);
        if (hostChars.match(host).hasMatch())
            checkInstanceRoundTrip(messageNumber(fields, 2), host,
                                   Q_INT64_C(1600000000000) + qint64(uchar(line.at(0))) * 1000);
    }
    return 0;
}
