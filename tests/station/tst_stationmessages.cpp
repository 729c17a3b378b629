/*
 * Checks the station message helpers with Qt Test data-driven slots; each *_data slot feeds its
 * rows to the slot of the same name. messageFields splits a payload on ':', and interpretMessage
 * turns those fields plus a StationIdentity into a MessageEffects. The builders produce the texts
 * the station sends, and droppedMessageNotice and stateMessageKey are read off those same texts.
 * OrderAnnouncements and MessageBacklog hold received traffic between ticks. The backlog slots
 * call setAccepting, add, markDue, takeDue, takeAll and the dropped counters in the order a
 * running station would.
 */
#include <QtTest>

#include "station/messagebacklog.h"
#include "station/orderannouncements.h"
#include "station/stationmessages.h"

// The station message protocol: field splitting, the texts the station
// publishes, and what each received message asks of a station.
class TestStationMessages : public QObject
{
    Q_OBJECT

private slots:
    void fields_data();
    void fields();
    void builtTexts();
    void effects_data();
    void effects();
    void announcements();
    void backlogBeforeAndAfterLogin();
    void backlogDueShare_data();
    void backlogDueShare();
    void backlogCapacity_data();
    void backlogCapacity();
    void backlogByteCapacity_data();
    void backlogByteCapacity();
    void stateKey_data();
    void stateKey();
    void droppedNotice_data();
    void droppedNotice();
};

void TestStationMessages::fields_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("plain") << QByteArray("pedido_novo:42:7") << QStringList {"pedido_novo", "42", "7"};
    // Splitting keeps empty parts: "a::b:" gives four fields, the empty one between the colons and
    // the trailing one after "b".
    QTest::newRow("empty fields count") << QByteArray("a::b:") << QStringList {"a", "", "b", ""};
    // The explicit length of 25 keeps the bytes after the zero byte in the array, so the row shows
    // that the split ignores everything past it.
    QTest::newRow("stops at zero byte") << QByteArray("status:42:9:1\0garbage:1:2", 25)
                                        << QStringList {"status", "42", "9", "1"};
    QTest::newRow("utf-8") << QByteArray("instancia:42:caf\xc3\xa9:1") << QStringList {"instancia", "42", "café", "1"};
    // An empty payload yields one empty field, not an empty list.
    QTest::newRow("empty") << QByteArray() << QStringList {""};
}

void TestStationMessages::fields()
{
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, expected);
    QCOMPARE(messageFields(payload), expected);
    // Positions count from one over the fields "x", "abc", "12", "": position 2 is "abc" and reads
    // 0, position 3 is "12", and position 9, past the four fields, also reads 0.
    QCOMPARE(messageNumber(messageFields("x:abc:12:"), 2), 0);
    QCOMPARE(messageNumber(messageFields("x:abc:12:"), 3), 12);
    QCOMPARE(messageNumber(messageFields("x:abc:12:"), 9), 0);
}

void TestStationMessages::builtTexts()
{
    QCOMPARE(statusSiteMessage(42, 1, 0, 35), QStringLiteral("statussite:42:1:0:35"));
    // The close text always carries the fixed fields "0:4" after the restaurant.
    QCOMPARE(closeLojaMessage(42), QStringLiteral("closeloja:42:0:4"));
    QCOMPARE(instanciaMessage(42, "caixa-1", 1765550000123), QStringLiteral("instancia:42:caixa-1:1765550000123"));
    // The computer name goes in as given: a '%' stays literal and is not taken as a placeholder.
    QCOMPARE(instanciaMessage(42, "caixa%3", 17), QStringLiteral("instancia:42:caixa%3:17"));
    QCOMPARE(orderStatusMessage(42, 57, 2), QStringLiteral("status:42:57:2"));
}

void TestStationMessages::effects_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("command");
    QTest::addColumn<QList<int>>("statusModeEspera");
    QTest::addColumn<bool>("closeDuplicate");
    QTest::addColumn<int>("announced"); // -1: no announcement

    using E = MessageEffects;
    // The three state values expected when a message sets no shop state.
    const QList<int> none {0, 0, 0};
    // In these rows a message with four or more fields announces its third field read as a number,
    // whatever its command or restaurant; fewer fields announce nothing.
    QTest::newRow("statussite own") << "statussite:42:1:1:40" << int(E::StatusSite) << QList<int> {1, 1, 40} << false
                                    << 1;
    QTest::newRow("statussite other restaurant") << "statussite:43:1:1:40" << int(E::None) << none << false << 1;
    // A statussite needs five fields; with four it sets nothing, though it still announces.
    QTest::newRow("statussite four fields") << "statussite:42:1:1" << int(E::None) << none << false << 1;
    QTest::newRow("statussite non-numbers read 0")
        << "statussite:42:x:1:y" << int(E::StatusSite) << QList<int> {0, 1, 0} << false << 0;
    // The shop status must be 0 or 1: a 9 rejects the whole message, yet the announcement of 9
    // still happens.
    QTest::newRow("statussite shop status neither 0 nor 1")
        << "statussite:42:9:1:40" << int(E::None) << none << false << 9;
    QTest::newRow("statussite negative wait") << "statussite:42:1:1:-5" << int(E::None) << none << false << 1;
    QTest::newRow("closeloja own") << "closeloja:42:0:4" << int(E::CloseLoja) << none << false << 0;
    QTest::newRow("closeloja other") << "closeloja:7:0:4" << int(E::None) << none << false << 0;
    // closeloja needs only the restaurant field, but with two fields it announces nothing.
    QTest::newRow("closeloja two fields") << "closeloja:42" << int(E::CloseLoja) << none << false << -1;
    QTest::newRow("aprovado") << "aprovado:42:99" << int(E::OrderSettled) << none << false << -1;
    QTest::newRow("cancelado") << "cancelado:42:99" << int(E::OrderSettled) << none << false << -1;
    QTest::newRow("pedido_novo") << "pedido_novo:42:99" << int(E::NewOrder) << none << false << -1;
    QTest::newRow("pedido_novo other") << "pedido_novo:4:99" << int(E::None) << none << false << -1;
    // Commands are matched exactly, so a capital letter makes the message unknown.
    QTest::newRow("command is case-sensitive") << "Pedido_novo:42:99" << int(E::None) << none << false << -1;
    QTest::newRow("one field") << "pedido_novo" << int(E::None) << none << false << -1;
    // An order status sets nothing on the station; it only announces the order, even when it is
    // for another restaurant.
    QTest::newRow("status announces order") << "status:42:57:1" << int(E::None) << none << false << 57;
    QTest::newRow("status of another restaurant announces too")
        << "status:9:57:1" << int(E::None) << none << false << 57;
    // Against the station "caixa" started at 1765550000500, an instancia with the same name and an
    // earlier timestamp asks to close a duplicate; an equal or later timestamp, or another name,
    // does not.
    QTest::newRow("instancia earlier copy here")
        << "instancia:42:caixa:1765550000000" << int(E::Instance) << none << true << 0;
    QTest::newRow("instancia own heartbeat")
        << "instancia:42:caixa:1765550000500" << int(E::Instance) << none << false << 0;
    QTest::newRow("instancia later copy")
        << "instancia:42:caixa:1765550000900" << int(E::Instance) << none << false << 0;
    QTest::newRow("instancia other computer")
        << "instancia:42:balcao:1765550000000" << int(E::Instance) << none << false << 0;
    QTest::newRow("instancia other restaurant")
        << "instancia:41:caixa:1765550000000" << int(E::None) << none << false << 0;
    QTest::newRow("instancia three fields") << "instancia:42:caixa" << int(E::None) << none << false << -1;
    // "abc" reads as restaurant 0, which matches no logged-in station.
    QTest::newRow("restaurant field not a number") << "closeloja:abc:0:4" << int(E::None) << none << false << 0;
}

void TestStationMessages::effects()
{
    QFETCH(QString, message);
    QFETCH(int, command);
    QFETCH(QList<int>, statusModeEspera);
    QFETCH(bool, closeDuplicate);
    QFETCH(int, announced);

    // Restaurant 42, computer "caixa", and the timestamp that instancia messages are compared
    // against.
    const StationIdentity station {42, QStringLiteral("caixa"), 1765550000500};
    const MessageEffects e = interpretMessage(messageFields(message.toUtf8()), station);
    QCOMPARE(int(e.command), command);
    QCOMPARE((QList<int> {e.shopStatus, e.manualMode, e.espera}), statusModeEspera);
    QCOMPARE(e.closeDuplicate, closeDuplicate);
    QCOMPARE(e.announcesOrder, announced >= 0);
    if (announced >= 0)
        QCOMPARE(e.announcedOrder, announced);

    // A station that is not logged in acts on nothing, even on a restaurant
    // field that reads 0.
    const StationIdentity loggedOut {0, QStringLiteral("caixa"), 1765550000500};
    QCOMPARE(int(interpretMessage(messageFields(message.toUtf8()), loggedOut).command), int(MessageEffects::None));
}

void TestStationMessages::announcements()
{
    OrderAnnouncements a;
    a.announce(57, 1000);
    a.announce(0, 1000); // not an order number
    for (int i = 0; i < 50; ++i) // later traffic does not hide order 57
        a.announce(1000 + i, 2000);
    QVERIFY(!a.take(58, 3000));
    // Order 57 is still found at 3000 after fifty other numbers were announced.
    QVERIFY(a.take(57, 3000));
    QVERIFY(!a.take(57, 3000)); // taken out by the first dialog that found it

    a.announce(60, 10000);
    // One millisecond past the retention window the announcement is gone.
    QVERIFY(!a.take(60, 10000 + OrderAnnouncements::kRetentionMs + 1));

    // Old entries are pruned, so a flood of distinct numbers stays bounded.
    for (int i = 0; i < 1000; ++i)
        a.announce(5000 + i, 20000);
    // This announcement comes more than kRetentionMs after the 1000 entries stamped 20000, so all
    // of them are pruned and only order 1 is left.
    a.announce(1, 20000 + OrderAnnouncements::kRetentionMs + 1000);
    QCOMPARE(a.size(), 1);
}

// Before the log-in nothing is kept, not even across a failed attempt; from
// it on every message waits, in order, for the next tick.
void TestStationMessages::backlogBeforeAndAfterLogin()
{
    MessageBacklog backlog;
    // A default backlog starts out not accepting: add returns false and keeps nothing.
    QVERIFY(!backlog.add(QStringLiteral("closeloja:42:0:4")));
    QVERIFY(!backlog.add(QStringLiteral("statussite:42:0:1:0")));
    QCOMPARE(backlog.size(), 0);

    // A log-in attempt keeps what arrives while it waits, and drops it when
    // the attempt fails.
    backlog.setAccepting(true);
    QVERIFY(backlog.add(QStringLiteral("pedido_novo:42:7")));
    backlog.setAccepting(false);
    QCOMPARE(backlog.size(), 0);
    // Three dropped: the two refused before the attempt and the one discarded when accepting was
    // turned off; taking the count resets it to zero.
    QCOMPARE(backlog.takeDroppedBeforeLogin(), 3);
    QCOMPARE(backlog.takeDroppedBeforeLogin(), 0);

    backlog.setAccepting(true);
    QVERIFY(backlog.add(QStringLiteral("a")));
    QVERIFY(backlog.add(QStringLiteral("b")));
    // takeAll returns the messages in arrival order and empties the backlog.
    QCOMPARE(backlog.takeAll(), (QStringList {QStringLiteral("a"), QStringLiteral("b")}));
    QVERIFY(backlog.takeAll().isEmpty());
    QCOMPARE(backlog.takeDroppedBeforeLogin(), 0);
    QCOMPARE(backlog.takeDroppedOverCapacity(), 0);
}

void TestStationMessages::backlogDueShare_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("dueAdded"); // added before markDue()
    QTest::addColumn<int>("turn"); // takeDue()'s count
    QTest::addColumn<int>("laterAdded"); // added after the first turn
    QTest::addColumn<QList<int>>("turns"); // what each takeDue() gives, until empty

    QTest::newRow("nothing due") << 10 << 0 << 3 << 2 << QList<int> {};
    QTest::newRow("one turn") << 10 << 3 << 5 << 2 << QList<int> {3};
    QTest::newRow("turns of three") << 10 << 7 << 3 << 2 << QList<int> {3, 3, 1};
    QTest::newRow("exact turns") << 10 << 6 << 3 << 0 << QList<int> {3, 3};
    // Over capacity the oldest give way: due ones, until none is left.
    QTest::newRow("later ones push a due one out") << 10 << 10 << 4 << 5 << QList<int> {4, 4, 1};
    // Capacity 5 with 5 due: after a turn of 2, three due remain, and 9 later adds keep only the
    // last 5, so every due message is pushed out and the next turn is empty.
    QTest::newRow("later ones push all due out") << 5 << 5 << 2 << 9 << QList<int> {2};
}

// A tick's share: the messages held at markDue(), handed out oldest first in
// turns, never one that came later, with the byte count following.
void TestStationMessages::backlogDueShare()
{
    QFETCH(int, capacity);
    QFETCH(int, dueAdded);
    QFETCH(int, turn);
    QFETCH(int, laterAdded);
    QFETCH(QList<int>, turns);

    MessageBacklog backlog(capacity);
    backlog.setAccepting(true);
    int next = 0;
    for (; next < dueAdded; ++next)
        backlog.add(QStringLiteral("m%1").arg(next));
    // Fixes the due count at what is held now, so messages added later are never handed out by
    // takeDue.
    backlog.markDue();
    QCOMPARE(backlog.dueCount(), dueAdded);

    QStringList taken;
    QList<int> sizes;
    for (QStringList share = backlog.takeDue(turn); !share.isEmpty(); share = backlog.takeDue(turn)) {
        sizes.append(share.size());
        taken += share;
        // Later messages arrive only once, right after the first turn, when some due ones may
        // still be held.
        if (sizes.size() == 1) {
            for (int i = 0; i < laterAdded; ++i, ++next)
                backlog.add(QStringLiteral("m%1").arg(next));
        }
        // Bounds the loop in case takeDue keeps returning messages.
        QVERIFY(sizes.size() <= dueAdded + 1);
    }
    QCOMPARE(sizes, turns);
    QCOMPARE(backlog.dueCount(), 0);
    // Every message added is either taken, still held, or counted as dropped.
    QCOMPARE(taken.size() + backlog.size() + backlog.takeDroppedOverCapacity(), next);
    const qint64 bytesLeft = backlog.bytes();
    const QStringList left = backlog.takeAll();
    // bytes() counts two bytes per character, so the bytes left are twice the length of the
    // remaining texts joined together.
    QCOMPARE(bytesLeft, qint64(left.join(QString()).size()) * 2);
    // In order, only due ones taken, all older than what is left.
    const QStringList all = taken + left;
    for (int i = 1; i < all.size(); ++i)
        QVERIFY(all.at(i - 1).mid(1).toInt() < all.at(i).mid(1).toInt());
    for (const QString &text : qAsConst(taken))
        QVERIFY(text.mid(1).toInt() < dueAdded);
}

void TestStationMessages::backlogCapacity_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("dropped");

    QTest::newRow("below") << 5 << 4 << 0;
    QTest::newRow("exactly full") << 5 << 5 << 0;
    QTest::newRow("one over") << 5 << 6 << 1;
    // 23 messages into a capacity of 5 drop the oldest 18 and keep "18" to "22".
    QTest::newRow("far over") << 5 << 23 << 18;
    QTest::newRow("default capacity, one over")
        << int(MessageBacklog::kDefaultCapacity) << int(MessageBacklog::kDefaultCapacity) + 1 << 1;
}

// Past the capacity the oldest give way; the newest are what is processed.
void TestStationMessages::backlogCapacity()
{
    QFETCH(int, capacity);
    QFETCH(int, added);
    QFETCH(int, dropped);

    MessageBacklog backlog(capacity);
    backlog.setAccepting(true);
    for (int i = 0; i < added; ++i)
        QVERIFY(backlog.add(QString::number(i)));
    QCOMPARE(backlog.takeDroppedOverCapacity(), dropped);
    QCOMPARE(backlog.takeDroppedOverCapacity(), 0);
    const QStringList kept = backlog.takeAll();
    QCOMPARE(kept.size(), added - dropped);
    QCOMPARE(kept.first(), QString::number(dropped));
    QCOMPARE(kept.last(), QString::number(added - 1));
}

void TestStationMessages::backlogByteCapacity_data()
{
    QTest::addColumn<qint64>("byteCapacity");
    QTest::addColumn<int>("length"); // characters a message
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("kept");

    // Two bytes a character: ten 4-character messages are 80 bytes.
    QTest::newRow("fits") << qint64(80) << 4 << 10 << 10;
    QTest::newRow("one byte short") << qint64(79) << 4 << 10 << 9;
    QTest::newRow("half") << qint64(40) << 4 << 10 << 5;
    // A 40-character message is 80 bytes, over the 10-byte cap, yet the newest one stays; each
    // earlier one gives way.
    QTest::newRow("one alone over the cap stays") << qint64(10) << 40 << 3 << 1;
    // Messages at the broker link's size cap: the count cap alone would
    // keep all 100,000 (some 800 MB).
    QTest::newRow("default caps, 4 KiB messages") << qint64(0) << 4096 << 10000 << 4096;
}

// Past the byte capacity the oldest give way too, whatever their count.
void TestStationMessages::backlogByteCapacity()
{
    QFETCH(qint64, byteCapacity);
    QFETCH(int, length);
    QFETCH(int, added);
    QFETCH(int, kept);

    // A byteCapacity of 0 in a row selects the default caps.
    MessageBacklog backlog
        = byteCapacity ? MessageBacklog(MessageBacklog::kDefaultCapacity, byteCapacity) : MessageBacklog();
    backlog.setAccepting(true);
    for (int i = 0; i < added; ++i) {
        const QString number = QString::number(i);
        // Each message starts with its index and is padded with dots to exactly `length`
        // characters, so its position can be read back and its size is known.
        QVERIFY(backlog.add(number + QString(length - number.size(), QLatin1Char('.'))));
    }
    QCOMPARE(backlog.size(), kept);
    QCOMPARE(backlog.bytes(), qint64(kept) * length * 2);
    QCOMPARE(backlog.takeDroppedOverCapacity(), added - kept);
    const QStringList messages = backlog.takeAll();
    // The dot after the number stops "5" from matching a message that starts "50".
    QVERIFY(messages.first().startsWith(QString::number(added - kept) + QLatin1Char('.')));
    QVERIFY(messages.last().startsWith(QString::number(added - 1) + QLatin1Char('.')));
    QCOMPARE(backlog.bytes(), qint64(0));
}

// What the operator reads when a message could not be published: the
// heartbeat says nothing, the rest names what the other stations missed.
void TestStationMessages::droppedNotice_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("notice");
    const QString tail = QStringLiteral(" (broker inacessível)");
    // A lost heartbeat gives no notice at all.
    QTest::newRow("heartbeat") << instanciaMessage(42, QStringLiteral("caixa"), 1) << QString();
    QTest::newRow("shop status") << statusSiteMessage(42, 1, 0, 30)
                                 << QStringLiteral("O estado da loja não chegou às outras estações") + tail;
    QTest::newRow("shop closed") << closeLojaMessage(42)
                                 << QStringLiteral("O fechamento da loja não chegou às outras estações") + tail;
    QTest::newRow("order") << orderStatusMessage(42, 1003, 2)
                           << QStringLiteral("A mudança do pedido 1003 não chegou às outras estações") + tail;
    // An order status without an order number falls back to the general notice.
    QTest::newRow("order without number")
        << QStringLiteral("status:42") << QStringLiteral("Uma mensagem não chegou às outras estações") + tail;
    QTest::newRow("unknown") << QStringLiteral("outra:42:1")
                             << QStringLiteral("Uma mensagem não chegou às outras estações") + tail;
}

void TestStationMessages::droppedNotice()
{
    QFETCH(QString, message);
    QFETCH(QString, notice);
    QCOMPARE(droppedMessageNotice(message), notice);
}

// Only the shop's state replaces an earlier message of the same restaurant;
// orders, closes and heartbeats are events, each of which counts.
void TestStationMessages::stateKey_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::newRow("shop state") << "statussite:42:1:0:30"
                                << "statussite:42";
    QTest::newRow("another restaurant's") << "statussite:4242:0:1:15"
                                          << "statussite:4242";
    // The restaurant alone, without the state fields, gives no key.
    QTest::newRow("short state") << "statussite:42"
                                 << "";
    QTest::newRow("no restaurant") << "statussite::1:0:30"
                                   << "";
    QTest::newRow("order status") << "status:42:1003:1"
                                  << "";
    QTest::newRow("close") << "closeloja:42:0:4"
                           << "";
    QTest::newRow("heartbeat") << "instancia:42:caixa:1765000000000"
                               << "";
    QTest::newRow("word in other case") << "StatusSite:42:1:0:30"
                                        << "";
}

void TestStationMessages::stateKey()
{
    QFETCH(QString, text);
    // QTEST compares the result with the row's "key" column.
    QTEST(stateMessageKey(text), "key");
}

// These tests run without a QCoreApplication object.
QTEST_APPLESS_MAIN(TestStationMessages)
#include "tst_stationmessages.moc"
