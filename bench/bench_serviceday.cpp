// A service day under fire: two stations of one restaurant through a long
// evening of customer orders with faults on top of each other, counted at
// the end from the platform's record, the broker traffic, the stations'
// hooks and logs, and the receipts on paper. bench/serviceday sets up the
// printers and runs it; see there for the settings.
//
// Station A approves every order it rings for 5-20 s after the ring and
// presses "Reimprimir" when a printing failure shows once the printer is
// back; station B only watches. The chaos schedule comes from the seed, so
// a run can be repeated.

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QTextStream>

#include "brokerpeer.h"
#include "platformprocess.h"
#include "printers.h"
#include "services.h"
#include "stationprocess.h"

namespace {

// Wall-clock milliseconds since the epoch. Placement, ring, "seen new" and sample times are all
// compared with each other below, so every timestamp in this program is read as epoch
// milliseconds.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QTextStream &out()
{
    // One stream on stdout, shared by every writer. Qt::endl in say() flushes it, so each progress
    // line shows at once even when the output is piped.
    static QTextStream stream(stdout);
    return stream;
}

void say(const QString &line)
{
    out() << QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss")) << "  " << line << Qt::endl;
}

// ---- The chaos schedule ---------------------------------------------------------

enum class Fault { BrokerKilled, BrokerStopped, PlatformAway, PlatformSlow, PlatformErrors, PrinterDisabled };

// Gives the human-readable name of a fault, used for the schedule listing and for the "fault:" and
// "fault over:" lines.
const char *faultName(Fault f)
{
    switch (f) {
    case Fault::BrokerKilled:
        return "broker kill -9 and restart";
    case Fault::BrokerStopped:
        return "broker stopped";
    case Fault::PlatformAway:
        return "platform unreachable";
    case Fault::PlatformSlow:
        return "platform slow (8 s answers)";
    case Fault::PlatformErrors:
        return "platform answering 500";
    case Fault::PrinterDisabled:
        return "printer disabled";
    }
    return "?";
}

// One scheduled fault. The main loop sets started and ended once each, so an event is applied once
// and undone at most once.
struct ChaosEvent
{
    Fault fault;
    int startS; // seconds into the run
    int seconds; // how long it lasts (0: a moment, the kill)
    QString printer; // for PrinterDisabled
    bool started = false;
    bool ended = false;
};

// About one fault every `meanGapS` seconds (gaps drawn uniformly from a half
// to one and a half of it, so some overlap), from `warmupS` until
// `endS` - 120 s, which leaves the stations time to settle before the count.
QList<ChaosEvent> drawSchedule(quint32 seed, int warmupS, int endS, int meanGapS, const QStringList &printers)
{
    // Only this generator draws the schedule, so the same seed, length and gap always give the
    // same list of events.
    QRandomGenerator random(seed);
    QList<ChaosEvent> events;
    // The first gap is drawn from [meanGapS/2, meanGapS). With a 60 s warmup and the default 180 s
    // gap, the first fault starts between 150 s and 239 s into the day.
    int t = warmupS + random.bounded(meanGapS / 2, meanGapS);
    // Faults start only while t < endS - 120. A 60-minute day (endS 3600) schedules nothing at or
    // after 3480 s.
    while (t < endS - 120) {
        ChaosEvent e;
        // Draws one of the six kinds with equal chance. The value 0 to 5 maps onto the enum in its
        // declared order.
        e.fault = Fault(random.bounded(6));
        e.startS = t;
        switch (e.fault) {
        case Fault::BrokerKilled:
            e.seconds = 0;
            break;
        case Fault::BrokerStopped:
            // QRandomGenerator::bounded(a, b) excludes b, so this gives 30 to 90 s inclusive. The
            // 20-60 and 30-90 ranges below follow the same rule.
            e.seconds = random.bounded(30, 91);
            break;
        case Fault::PlatformAway:
            e.seconds = random.bounded(20, 61);
            break;
        case Fault::PlatformSlow:
            e.seconds = random.bounded(30, 91);
            break;
        case Fault::PlatformErrors:
            e.seconds = random.bounded(30, 91);
            break;
        case Fault::PrinterDisabled:
            e.seconds = 60;
            // Picks one of the given queues uniformly. The same printer can be drawn again by a
            // later event.
            e.printer = printers.value(random.bounded(printers.size()));
            break;
        }
        events.append(e);
        // Later gaps are drawn from [meanGapS/2, meanGapS*3/2]. For 180 that is 90 to 270 s, so a
        // 90 s broker stop can still be running when the next fault starts.
        t += random.bounded(meanGapS / 2, meanGapS * 3 / 2 + 1);
    }
    return events;
}

// An order the platform's customers placed during the day.
struct DayOrder
{
    int number;
    qint64 placedMs; // the platform keeps the second
    int status;
};

// The orders of the platform's state placed in [fromMs, toMs): the seed's
// are older, and those placed while the stations settle come later.
QList<DayOrder> ordersPlacedBetween(const QJsonObject &state, qint64 fromMs, qint64 toMs)
{
    QList<DayOrder> orders;
    for (const QJsonValue &v : state.value(QStringLiteral("orders")).toArray()) {
        const QJsonObject o = v.toObject();
        // The platform stores whole epoch seconds, possibly as a double. Truncating and scaling
        // gives milliseconds at the start of that second.
        const qint64 at = qint64(o.value(QStringLiteral("epoch")).toDouble()) * 1000;
        // The window is half-open: an order stamped exactly at toMs belongs to the settling time,
        // not to the day.
        if (at >= fromMs && at < toMs)
            orders.append(
                {o.value(QStringLiteral("id_pedido")).toInt(), at, o.value(QStringLiteral("status")).toInt()});
    }
    return orders;
}

// ---- Process figures from /proc -------------------------------------------------

qint64 rssKb(qint64 pid)
{
    // Reads the process's status file. It returns -1 when the file cannot be opened, for example
    // after the process has gone.
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The line reads like "VmRSS:   12345 kB". The number after the label is taken as kilobytes.
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    // Reached when no VmRSS line is present. Callers skip -1 values.
    return -1;
}

// utime + stime in clock ticks, all threads.
qint64 cpuTicks(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = file.readAll();
    // The command name in /proc/<pid>/stat is in parentheses and may itself hold spaces or ')'.
    // Splitting after the last ')' plus the following space leaves field 3 (state) at index 0.
    // Indexes 11 and 12 are then fields 14 and 15, utime and stime.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

struct Sample
{
    qint64 ms;
    qint64 rssKb;
    qint64 ticks;
    bool quiet; // no fault active, no dialog open, no order waiting
};

// Least-squares slope of RSS over time, in kB per hour.
double rssGrowthPerHour(const QList<Sample> &samples, qint64 fromMs)
{
    // Running sums for an ordinary least-squares line through (hours, kB) points.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Sample &s : samples) {
        // Samples taken before fromMs, and those whose RSS read failed (-1), are left out of the
        // fit.
        if (s.ms < fromMs || s.rssKb < 0)
            continue;
        // x is measured in hours from fromMs, so the slope comes out directly in kB per hour.
        const double x = (s.ms - fromMs) / 3600000.0, y = double(s.rssKb);
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double d = n * sxx - sx * sx;
    // The slope is (n·Σxy − Σx·Σy)/(n·Σx² − (Σx)²). Example: points (0, 100000), (0.5, 100500) and
    // (1, 101000) give 1000 kB/h. With two or fewer points, or all points at one time, the result
    // is 0.
    return n > 2 && d != 0 ? (n * sxy - sx * sy) / d : 0;
}

// CPU share of one core over the spans between consecutive samples that
// pass `take`, in percent.
double cpuShare(const QList<Sample> &samples, const std::function<bool(const Sample &, const Sample &)> &take)
{
    // Clock ticks per second for this system, commonly 100. It is read once and kept in the
    // static.
    static const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));
    double ticks = 0, seconds = 0;
    for (int i = 1; i < samples.size(); ++i) {
        const Sample &a = samples.at(i - 1), &b = samples.at(i);
        // A span counts only when both of its samples have a CPU reading and the predicate accepts
        // the pair. Spans across a failed read drop out entirely.
        if (a.ticks < 0 || b.ticks < 0 || !take(a, b))
            continue;
        ticks += b.ticks - a.ticks;
        seconds += (b.ms - a.ms) / 1000.0;
    }
    // The result is ticks turned into seconds, divided by wall seconds. Example: 50 ticks at 100
    // per second over 10 s of spans gives 5 %. With no accepted span it gives 0.
    return seconds > 0 ? 100.0 * ticks / ticksPerSecond / seconds : 0;
}

// ---- What is watched on each station ----------------------------------------------

struct Watched
{
    // The station under test. Both stations are started from main and stopped at its end.
    std::unique_ptr<StationProcess> process;
    std::map<int, qint64> seenNew; // order -> when the station first saw it new
    std::set<qint64> rings; // when the alarm rang
    QList<Sample> samples;
    int stateFailures = 0; // state requests that got no answer
    // The longest hook round trip seen, including requests that got no answer.
    qint64 slowestAnswerMs = 0;
    // The last state that did answer. The operator and the quiet test both read it, so after a
    // failed request they act on the previous state.
    QJsonObject last;
    // Set once, the first time the process is found not running. After that the station is neither
    // sampled nor driven.
    bool exited = false;
};

// Asks the station's hook for its state, with a 5 s limit, and folds it into the running record.
void observe(Watched &w)
{
    qint64 roundTrip = 0;
    const QJsonObject s = w.process->state(&roundTrip, 5000);
    // The round trip is counted even when the state came back empty, so a timed-out request can
    // show up as the slowest answer.
    w.slowestAnswerMs = std::max(w.slowestAnswerMs, roundTrip);
    // An empty object counts as a missed answer. w.last keeps the previous state.
    if (s.isEmpty()) {
        ++w.stateFailures;
        return;
    }
    w.last = s;
    const QJsonObject seen = s.value(QStringLiteral("newOrdersSeen")).toObject();
    for (auto it = seen.constBegin(); it != seen.constEnd(); ++it) {
        const int order = it.key().toInt();
        // Keys are order numbers as text. Only the first time reported for an order is kept, so
        // later polls cannot move it later, and a non-numeric key (0) is ignored.
        if (order > 0 && !w.seenNew.count(order))
            w.seenNew[order] = qint64(it.value().toDouble());
    }
    // The station may report the same ring times on every poll. The set keeps each time once, in
    // order.
    for (const QJsonValue &ring : s.value(QStringLiteral("ringTimes")).toArray())
        w.rings.insert(qint64(ring.toDouble()));
}

// The first ring at or after `fromMs`, -1 when none.
qint64 firstRingFrom(const Watched &w, qint64 fromMs)
{
    // lower_bound finds the first ring at or after fromMs. With rings at 1000 and 5000, fromMs
    // 1200 gives 5000 and fromMs 6000 gives -1.
    const auto it = w.rings.lower_bound(fromMs);
    return it == w.rings.end() ? -1 : *it;
}

// Reads labels[name].text from a state. A missing label or field yields an empty string through
// QJsonValue's defaults.
QString labelOf(const QJsonObject &state, const char *name)
{
    return state.value(QStringLiteral("labels"))
        .toObject()
        .value(QLatin1String(name))
        .toObject()
        .value(QStringLiteral("text"))
        .toString();
}

// Reads buttons[name].enabled. A missing button reads as false, so no click is attempted.
bool buttonEnabled(const QJsonObject &state, const char *name)
{
    return state.value(QStringLiteral("buttons"))
        .toObject()
        .value(QLatin1String(name))
        .toObject()
        .value(QStringLiteral("enabled"))
        .toBool();
}

// ---- Station A's operator ---------------------------------------------------------

// Approves every order the station rang for, 5-20 s after the ring, one at a
// time; a refused attempt (the platform away, an error box) is tried again
// 10 s later. Presses "Reimprimir" when a printing failure shows and no
// printer is down.
class Operator
{
public:
    // Seeded from the day's seed XORed with a constant. The operator's delays repeat with the seed
    // but are drawn separately from the schedule.
    Operator(Watched &station, quint32 seed)
        : m_station(station)
        , m_random(seed ^ 0x5eedu)
    { }

    // Does at most one kind of action per call, in this order: a message box, the order in hand, a
    // stray order dialog, a reprint, then opening a due order. main calls it about once a second,
    // only while A is running.
    void step(bool printersDown)
    {
        StationProcess &p = *m_station.process;
        const QJsonObject &s = m_station.last;
        const qint64 now = nowMs();
        // The hook names the open modal widget. Only a QMessageBox is handled here, and its text
        // is fetched first.
        if (s.contains(QStringLiteral("modal"))
            && s.value(QStringLiteral("modal")).toString() == QLatin1String("QMessageBox")) {
            const QByteArray what = p.command(QStringLiteral("modal"), 5000);
            // The order's loading notice has no button: the operator waits.
            if (what.contains("Lendo detalhes do pedido"))
                return;
            say(QStringLiteral("A: message box %1, dismissed").arg(QString::fromUtf8(what)));
            ++m_boxes;
            p.command(QStringLiteral("dismiss"), 5000);
            // A box while an order is in hand means the attempt failed. The order may be tried
            // again 10 s later, and the operator is free again.
            if (m_working) {
                m_retryAt[m_order] = now + 10000;
                m_working = false;
            }
            return;
        }
        // While an order is in hand, only its dialog is dealt with until the attempt ends.
        if (m_working) {
            const bool dialog = s.value(QStringLiteral("orderDialog")).toBool();
            const int shown = s.value(QStringLiteral("dialogOrder")).toInt();
            // Approve is pressed once, and only when the dialog shows this very order. m_since
            // restarts so the 45 s limit then covers the approval itself.
            if (!m_approvePressed && dialog && shown == m_order) {
                if (p.command(QStringLiteral("approve"), 5000) == "ok") {
                    m_approvePressed = true;
                    m_since = now;
                }
            } else if (m_approvePressed && !dialog) {
                // Once approve has been pressed and the dialog has gone, the order counts as done
                // from the operator's side.
                m_working = false;
            } else if (now - m_since > 45000) {
                // The limit is measured from the opening, or from the approve press, whichever
                // came last. A dialog that never shows the order also ends up here.
                say(QStringLiteral("A: order %1's dialog did not settle in 45 s, closed").arg(m_order));
                ++m_stuckDialogs;
                p.command(QStringLiteral("close"), 5000);
                m_retryAt[m_order] = now + 10000;
                m_working = false;
            }
            return;
        }
        // A dialog the operator did not open, or one left from an earlier attempt, is closed
        // before anything else is done.
        if (s.value(QStringLiteral("orderDialog")).toBool()) {
            p.command(QStringLiteral("close"), 5000);
            return;
        }
        // A printing failure with every printer up again: reprint, at most
        // every 15 s.
        if (!printersDown && !labelOf(s, "label_impressao").isEmpty() && buttonEnabled(s, "pushButton_reimprimir")
            && now - m_lastReprint > 15000) {
            // A reprint counts only when the hook answers "ok". m_lastReprint then holds presses
            // at least 15 s apart.
            if (p.command(QStringLiteral("click pushButton_reimprimir"), 5000) == "ok") {
                say(QStringLiteral("A: Reimprimir (%1)").arg(labelOf(s, "label_impressao")));
                ++m_reprints;
                m_lastReprint = now;
            }
            return;
        }
        // The oldest new order that is due.
        const QJsonObject seen = s.value(QStringLiteral("newOrdersSeen")).toObject();
        // Goes through the orders in the JSON object's key order and acts on the first one that is
        // due.
        for (auto it = seen.constBegin(); it != seen.constEnd(); ++it) {
            const int order = it.key().toInt();
            // An order is considered only once its station has rung at or after the moment it was
            // first seen new. Without such a ring it is skipped.
            const qint64 ring = firstRingFrom(m_station, qint64(it.value().toDouble()));
            if (ring < 0)
                continue;
            // The due time is fixed the first time an order is considered: its ring plus 5 to 20
            // s, both ends included.
            if (!m_dueAt.count(order))
                m_dueAt[order] = ring + m_random.bounded(5000, 20001);
            // A retry time, when later, takes over. Example: ring 100000 + 12000 gives due 112000.
            // A box dismissed at 115000 sets a retry of 125000, so the order is next opened at
            // 125000.
            const qint64 due = std::max(m_dueAt[order], m_retryAt.count(order) ? m_retryAt[order] : 0);
            if (now < due)
                continue;
            // One open is tried per call, and the call returns whether or not the hook answered
            // "ok". A failed open is simply tried again on a later step.
            if (p.command(QStringLiteral("open %1").arg(order), 5000) == "ok") {
                m_working = true;
                m_approvePressed = false;
                m_order = order;
                m_since = now;
                // Counts successful opens per order. retries() reports every open beyond the
                // first.
                ++m_attempts[order];
            }
            return;
        }
    }

    int reprints() const { return m_reprints; }
    int boxes() const { return m_boxes; }
    int stuckDialogs() const { return m_stuckDialogs; }
    // Sum over orders of (opens − 1). An order opened three times adds 2.
    int retries() const
    {
        int n = 0;
        for (const auto &a : m_attempts)
            n += a.second - 1;
        return n;
    }

private:
    Watched &m_station;
    QRandomGenerator m_random;
    // Time each order becomes due, fixed from its ring plus the random delay.
    std::map<int, qint64> m_dueAt;
    // Earliest time an order may be opened again after a box or a stuck dialog.
    std::map<int, qint64> m_retryAt;
    std::map<int, int> m_attempts;
    // True from a successful open until the attempt ends.
    bool m_working = false;
    bool m_approvePressed = false;
    // The order in hand while m_working is true.
    int m_order = 0;
    // When the current order was opened or approve was pressed. It is the start of the 45 s limit.
    qint64 m_since = 0;
    // Time of the last accepted reprint press. Starting at 0 lets the first one happen at once.
    qint64 m_lastReprint = 0;
    int m_reprints = 0;
    int m_boxes = 0;
    int m_stuckDialogs = 0;
};

// ---- Counting -----------------------------------------------------------------------

struct Figures
{
    QList<qint64> values;
    void add(qint64 v) { values.append(v); }
    // Gives the upper middle value of the sorted list, or -1 when empty. Example: {3, 1, 4, 2}
    // sorts to 1, 2, 3, 4 and gives 3.
    qint64 median() const
    {
        if (values.isEmpty())
            return -1;
        QList<qint64> v = values;
        std::sort(v.begin(), v.end());
        return v.at(v.size() / 2);
    }
    qint64 worst() const { return values.isEmpty() ? -1 : *std::max_element(values.begin(), values.end()); }
};

// Receipts per order on a queue: the PDFs whose job title names the order.
std::map<int, int> receiptsByOrder(const QString &queue)
{
    // The order number is the digits between "zelpato-pedido-" and the next '-' in the file name.
    static const QRegularExpression title(QStringLiteral("zelpato-pedido-(\\d+)-"));
    std::map<int, int> counts;
    const QDir dir(pdfFolder(queue));
    // Counts each matching PDF in the queue's folder. Files whose names do not match are ignored.
    for (const QString &name : dir.entryList({QStringLiteral("*.pdf")}, QDir::Files)) {
        const QRegularExpressionMatch m = title.match(name);
        if (m.hasMatch())
            ++counts[m.captured(1).toInt()];
    }
    return counts;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Two stations through a service day with faults."));
    parser.addHelpOption();
    const QCommandLineOption minutesOption(QStringLiteral("minutes"), QStringLiteral("Length of the day."),
                                           QStringLiteral("n"), QStringLiteral("60"));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Chaos seed (default: drawn)."),
                                        QStringLiteral("n"));
    const QCommandLineOption brokerOption(QStringLiteral("broker-port"), QStringLiteral("Private RabbitMQ node."),
                                          QStringLiteral("port"), QStringLiteral("26800"));
    const QCommandLineOption runOption(QStringLiteral("run-dir"), QStringLiteral("Folder of the node's files."),
                                       QStringLiteral("dir"));
    const QCommandLineOption printersOption(QStringLiteral("printers"), QStringLiteral("The two queues."),
                                            QStringLiteral("a,b"), QStringLiteral("DiaCozinha,DiaBalcao"));
    const QCommandLineOption orderEveryOption(QStringLiteral("order-every"),
                                              QStringLiteral("Seconds between customer orders."), QStringLiteral("s"),
                                              QStringLiteral("10"));
    const QCommandLineOption gapOption(QStringLiteral("fault-every"), QStringLiteral("Mean seconds between faults."),
                                       QStringLiteral("s"), QStringLiteral("180"));
    parser.addOptions(
        {minutesOption, seedOption, brokerOption, runOption, printersOption, orderEveryOption, gapOption});
    parser.process(app);

    // The day lasts at least 3 minutes. A value that does not parse reads as 0 and becomes 3.
    const int minutes = std::max(3, parser.value(minutesOption).toInt());
    // Without --seed, a seed from 1 to 999999 is drawn. It is printed on the first line so the run
    // can be repeated.
    const quint32 seed = parser.isSet(seedOption) ? parser.value(seedOption).toUInt()
                                                  : QRandomGenerator::system()->bounded(1u, 1000000u);
    const quint16 brokerPort = quint16(parser.value(brokerOption).toUInt());
    // Queue names are separated by commas, with no trimming, so spaces after the commas stay part
    // of the names.
    const QStringList printers = parser.value(printersOption).split(QLatin1Char(','));
    const int daySeconds = minutes * 60;
    const int warmupS = 60;
    const int drainS = 120;
    say(QStringLiteral("service day: %1 min, seed %2, broker port %3, printers %4")
            .arg(minutes)
            .arg(seed)
            .arg(brokerPort)
            .arg(printers.join(QStringLiteral(", "))));

    // The whole schedule is drawn and printed before anything starts, so "fault:" lines can be
    // matched against it.
    QList<ChaosEvent> schedule = drawSchedule(seed, warmupS, daySeconds, parser.value(gapOption).toInt(), printers);
    for (const ChaosEvent &e : schedule)
        say(QStringLiteral("  scheduled at %1 s: %2%3%4")
                .arg(e.startS)
                .arg(QLatin1String(faultName(e.fault)))
                .arg(e.seconds ? QStringLiteral(" for %1 s").arg(e.seconds) : QString())
                .arg(e.printer.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(e.printer)));

    // Set in this process's environment before the broker node, the platform and the stations are
    // started.
    qputenv("ZELPATO_AMQP_PORT", QByteArray::number(brokerPort));
    RabbitNode node(brokerPort, parser.value(runOption));
    if (!node.start()) {
        say(QStringLiteral("the broker node did not start"));
        return 1;
    }
    PlatformProcess platform;
    // The shop open all day: from then on every "CLOSED" written is wrong.
    QJsonObject daySeed = quietDemoSeed();
    QJsonObject restaurant = daySeed.value(QStringLiteral("restaurant")).toObject();
    restaurant.insert(QStringLiteral("status"), 1);
    daySeed.insert(QStringLiteral("restaurant"), restaurant);
    // The altered seed, with the restaurant's status set to 1, is written to the run folder and
    // handed to the platform.
    const QString seedFile = writeSeed(parser.value(runOption), daySeed, QStringLiteral("serviceday-seed.json"));
    if (!platform.start({QStringLiteral("--amqp-port"), QString::number(brokerPort), QStringLiteral("--seed"), seedFile,
                         QStringLiteral("--order-every"), parser.value(orderEveryOption)})) {
        say(QStringLiteral("the development platform did not start: %1").arg(QString::fromUtf8(platform.errors())));
        node.stop();
        return 1;
    }
    // The broker traffic, as a third station of no restaurant would hear it.
    BrokerPeer traffic;
    // Heartbeat and statussite messages are dropped, so received() holds only the order traffic
    // counted at the end.
    traffic.setFilter([](const QByteArray &m) { return !m.startsWith("heartbeat") && !m.startsWith("statussite"); });
    if (!traffic.start(30000))
        say(QStringLiteral("the traffic listener did not connect (counts from the broker will be short)"));

    // Station A is driven by the Operator. Station B is only observed and sampled.
    Watched a, b;
    a.process = std::make_unique<StationProcess>(QStringLiteral("A"), QStringLiteral("dia-caixa"));
    b.process = std::make_unique<StationProcess>(QStringLiteral("B"), QStringLiteral("dia-cozinha"));
    for (Watched *w : {&a, &b}) {
        w->process->setPrinters(printers);
        if (!w->process->start(platform.port(), brokerPort)) {
            say(QStringLiteral("station %1 did not start:\n%2").arg(w->process->name(), w->process->log()));
            return 1;
        }
        say(QStringLiteral("station %1: pid %2, folder %3")
                .arg(w->process->name())
                .arg(w->process->pid())
                .arg(w->process->folder()));
    }

    // The operator reads a.last, which observe() refreshes just before each step.
    Operator op(a, seed);
    QElapsedTimer clock;
    clock.start();
    const qint64 dayStart = nowMs();
    // Keyed by kind, so overlapping events of one kind share a single entry. Ending one kind
    // leaves the other active.
    std::map<QString, QJsonObject> platformFaults; // put back whenever one of them ends
    std::set<QString> printersDown;
    int faultsRun = 0;
    // The platform's fault list is rebuilt from the map each time, so adding or removing one kind
    // keeps the other in place.
    const auto applyPlatformFaults = [&] {
        platform.clearFaults();
        for (const auto &f : platformFaults)
            platform.addFault(f.second);
    };

    // After the day, the stations settle: until every order of the day has
    // left "new" on the platform (A works through what the faults held
    // back, one order at a time), at least `drainS` and at most 15 minutes.
    const qint64 dayEndMs = dayStart + qint64(daySeconds) * 1000;
    // Returns false while the platform gives no state, or while any order of the day still has
    // status 0.
    const auto dayOrdersSettled = [&] {
        const QJsonObject state = platform.state();
        if (state.isEmpty())
            return false;
        // The start is moved back 1000 ms because dayStart falls inside a second whose stored
        // value can be up to 999 ms earlier.
        const QList<DayOrder> orders = ordersPlacedBetween(state, dayStart - 1000, dayEndMs);
        return std::none_of(orders.begin(), orders.end(), [](const DayOrder &o) { return o.status == 0; });
    };
    qint64 lastSettleCheck = 0;
    while (true) {
        const qint64 elapsed = clock.elapsed();
        // Settling is checked only after the day plus drainS, and at most every 10 s, to limit
        // platform state requests.
        if (elapsed >= qint64(daySeconds + drainS) * 1000 && elapsed - lastSettleCheck >= 10000) {
            lastSettleCheck = elapsed;
            // Hard cap of the day plus 900 s. For a 60-minute day the loop ends between 3720 s and
            // about 4500 s.
            if (elapsed >= qint64(daySeconds + 900) * 1000 || dayOrdersSettled())
                break;
        }
        // Whole seconds since the clock started, the unit of startS and seconds in the schedule.
        const int t = int(elapsed / 1000);
        // Faults that start or end now.
        for (ChaosEvent &e : schedule) {
            // A late loop turn still starts an event whose time has passed, because the test is t
            // >= startS.
            if (!e.started && t >= e.startS) {
                e.started = true;
                ++faultsRun;
                say(QStringLiteral("fault: %1%2")
                        .arg(QLatin1String(faultName(e.fault)),
                             e.printer.isEmpty() ? QString() : QStringLiteral(" ") + e.printer));
                switch (e.fault) {
                case Fault::BrokerKilled:
                    node.killHard();
                    // The node is started again 2 s after the hard kill. The event is closed at
                    // once since nothing remains to undo.
                    QTest::qWait(2000);
                    if (!node.start())
                        say(QStringLiteral("the broker did not start again"));
                    // A kill has seconds 0, so marking it ended here keeps the end branch below
                    // from acting on it.
                    e.ended = true;
                    break;
                case Fault::BrokerStopped:
                    node.stopApp();
                    break;
                case Fault::PlatformAway:
                    platform.call("POST", QStringLiteral("/_dev/outage"),
                                  QJsonDocument(QJsonObject {{QStringLiteral("ms"), e.seconds * 1000}})
                                      .toJson(QJsonDocument::Compact));
                    e.ended = true; // it comes back by itself
                    break;
                case Fault::PlatformSlow:
                    // An 8 s delay on every path containing /api/ until the event ends.
                    platformFaults[QStringLiteral("slow")] = QJsonObject {
                        {QStringLiteral("path"), QStringLiteral("/api/")}, {QStringLiteral("delay_ms"), 8000}};
                    applyPlatformFaults();
                    break;
                case Fault::PlatformErrors:
                    platformFaults[QStringLiteral("500")] = QJsonObject {
                        {QStringLiteral("path"), QStringLiteral("/api/")}, {QStringLiteral("status"), 500}};
                    applyPlatformFaults();
                    break;
                case Fault::PrinterDisabled:
                    // Disables the CUPS queue. printersDown keeps the operator from reprinting
                    // while any printer is in the set.
                    runCommand(QStringLiteral("cupsdisable"), {e.printer});
                    printersDown.insert(e.printer);
                    break;
                }
            }
            // An event ends on the first loop turn at or after its start plus its length.
            if (e.started && !e.ended && t >= e.startS + e.seconds) {
                e.ended = true;
                say(QStringLiteral("fault over: %1").arg(QLatin1String(faultName(e.fault))));
                switch (e.fault) {
                case Fault::BrokerStopped:
                    if (!node.startApp())
                        say(QStringLiteral("the broker did not come back"));
                    break;
                case Fault::PlatformSlow:
                    platformFaults.erase(QStringLiteral("slow"));
                    applyPlatformFaults();
                    break;
                case Fault::PlatformErrors:
                    platformFaults.erase(QStringLiteral("500"));
                    applyPlatformFaults();
                    break;
                case Fault::PrinterDisabled:
                    runCommand(QStringLiteral("cupsenable"), {e.printer});
                    printersDown.erase(e.printer);
                    break;
                default:
                    break;
                }
            }
        }
        bool faultActive = false;
        for (const ChaosEvent &e : schedule)
            faultActive = faultActive || (e.started && (!e.ended || t < e.startS + e.seconds + 30));

        for (Watched *w : {&a, &b}) {
            if (w->exited)
                continue;
            // A station found not running is reported once with its exit code, then left alone.
            if (!w->process->isRunning()) {
                w->exited = true;
                say(QStringLiteral("station %1 ENDED (exit %2)").arg(w->process->name()).arg(w->process->exitCode()));
                continue;
            }
            observe(*w);
            // A span is quiet only with no fault active and the station showing neither new orders
            // nor an order dialog.
            const bool quiet = !faultActive && !w->last.value(QStringLiteral("newOrders")).toBool()
                && !w->last.value(QStringLiteral("orderDialog")).toBool();
            // A failed RSS or CPU read is stored as -1 and skipped by the growth and CPU figures.
            w->samples.append({nowMs(), rssKb(w->process->pid()), cpuTicks(w->process->pid()), quiet});
        }
        if (!a.exited)
            op.step(!printersDown.empty());
        // One turn takes about a second plus the time of the hook requests. Each request may wait
        // up to 5 s.
        QTest::qWait(1000);
    }
    // Whole seconds between the end of the day and the end of settling. It is printed in the
    // table's heading.
    const qint64 settledAfterS = clock.elapsed() / 1000 - daySeconds;

    // ---- The count ----------------------------------------------------------------
    say(QStringLiteral("counting"));
    // Each queue is flushed before its PDFs are counted.
    for (const QString &q : printers)
        flushQueue(q);
    QJsonObject state = platform.state();
    // The platform may be slow right after the day. Its state is asked for up to 10 more times, 3
    // s apart.
    for (int i = 0; i < 10 && state.isEmpty(); ++i) {
        QTest::qWait(3000);
        state = platform.state();
    }
    QList<int> placed;
    std::map<int, qint64> placedAt;
    std::map<int, int> statusOf;
    // The same window as the settle check, so the count covers exactly the orders the loop waited
    // for.
    for (const DayOrder &o : ordersPlacedBetween(state, dayStart - 1000, dayEndMs)) {
        placed.append(o.number);
        placedAt[o.number] = o.placedMs;
        statusOf[o.number] = o.status;
    }
    std::sort(placed.begin(), placed.end());

    const QJsonArray requests = platform.requests();
    int wrongWrites = 0, statusWrites = 0, waitWrites = 0;
    // Only PUT requests are examined. Each body is parsed from the JSON text the platform
    // recorded.
    for (const QJsonValue &v : requests) {
        const QJsonObject r = v.toObject();
        if (r.value(QStringLiteral("method")).toString() != QLatin1String("PUT"))
            continue;
        const QString path = r.value(QStringLiteral("path")).toString();
        const QJsonObject body = QJsonDocument::fromJson(r.value(QStringLiteral("body")).toString().toUtf8()).object();
        // Every status write counts, and each one carrying "CLOSED" is a wrong write.
        if (path.contains(QLatin1String("/api/merchants/status"))) {
            ++statusWrites;
            if (body.value(QStringLiteral("status")).toString() == QLatin1String("CLOSED")) {
                ++wrongWrites;
                say(QStringLiteral("WRONG WRITE: %1").arg(r.value(QStringLiteral("body")).toString()));
            }
        } else if (path.contains(QLatin1String("/api/merchants/wait"))
                   || path.contains(QLatin1String("/api/merchants/takeoff"))) {
            ++waitWrites;
            // The waiting time is read from "espera", or from "takeoff" when there is no espera.
            const QJsonValue espera = body.contains(QStringLiteral("espera")) ? body.value(QStringLiteral("espera"))
                                                                              : body.value(QStringLiteral("takeoff"));
            // The value may come as a number or as text. An absent field also reads 0 and counts
            // as wrong.
            if (espera.toVariant().toInt() == 0) {
                ++wrongWrites;
                say(QStringLiteral("WRONG WRITE: %1 %2").arg(path, r.value(QStringLiteral("body")).toString()));
            }
        }
    }

    const QStringList heard = traffic.received();
    int announcedNew = 0, announcedApproved = 0;
    // An order counts as announced only if the exact message text is among the messages heard.
    for (const int n : placed) {
        if (heard.contains(QStringLiteral("pedido_novo:42:%1").arg(n)))
            ++announcedNew;
        if (heard.contains(QStringLiteral("status:42:%1:1").arg(n)))
            ++announcedApproved;
    }

    QStringList lines;
    // Appends one Markdown table row. The goal column stays empty when no goal is given.
    const auto row = [&](const QString &what, const QString &value, const QString &goal = QString()) {
        lines << QStringLiteral("| %1 | %2 | %3 |").arg(what, value, goal);
    };
    lines << QStringLiteral("Service day: %1 min, seed %2, %3 faults, orders every %4 s; counted %5 s after the day")
                 .arg(minutes)
                 .arg(seed)
                 .arg(faultsRun)
                 .arg(parser.value(orderEveryOption))
                 .arg(settledAfterS);
    lines << QString() << QStringLiteral("| What | Figure | Goal |") << QStringLiteral("|---|---|---|");
    row(QStringLiteral("orders placed"), QString::number(placed.size()));
    row(QStringLiteral("\"pedido_novo\" heard on the broker"), QString::number(announcedNew));
    int neverShown = 0, approved = 0;
    QStringList unseen, unapproved;
    for (const int n : placed) {
        // Counts an order as never shown only when neither station reported it as new.
        if (!a.seenNew.count(n) && !b.seenNew.count(n)) {
            ++neverShown;
            unseen << QString::number(n);
        }
        // Status 1 or 3 counts as approved. Every other status is listed with its number.
        if (statusOf[n] == 1 || statusOf[n] == 3)
            ++approved;
        else
            unapproved << QStringLiteral("%1(status %2)").arg(n).arg(statusOf[n]);
    }
    // An order rang on a station when the station showed it new and its
    // alarm sounded after the order was placed (the platform keeps the
    // placing second, so a delay may read up to 1 s long).
    for (Watched *w : {&a, &b}) {
        Figures delay, shown;
        int rang = 0;
        for (const int n : placed) {
            if (!w->seenNew.count(n))
                continue;
            shown.add(w->seenNew[n] - placedAt[n]);
            // A ring counts for an order when it is the first ring at or after its placing. The
            // delay is that ring minus the placing time.
            const qint64 ring = firstRingFrom(*w, placedAt[n]);
            if (ring < 0)
                continue;
            ++rang;
            delay.add(ring - placedAt[n]);
        }
        const QString name = w->process->name();
        row(QStringLiteral("orders that rang on %1").arg(name), QString::number(rang));
        // An empty Figures gives -1, which is printed as "-0.0 s".
        row(QStringLiteral("placement to ring on %1, median / worst").arg(name),
            QStringLiteral("%1 s / %2 s")
                .arg(delay.median() / 1000.0, 0, 'f', 1)
                .arg(delay.worst() / 1000.0, 0, 'f', 1));
        row(QStringLiteral("placement to shown in %1's list, median / worst").arg(name),
            QStringLiteral("%1 s / %2 s")
                .arg(shown.median() / 1000.0, 0, 'f', 1)
                .arg(shown.worst() / 1000.0, 0, 'f', 1));
    }
    row(QStringLiteral("orders approved"), QString::number(approved));
    row(QStringLiteral("\"status:42:n:1\" heard on the broker"), QString::number(announcedApproved));
    row(QStringLiteral("orders no station ever showed"), QString::number(neverShown), QStringLiteral("0"));
    int duplicates = 0, missing = 0;
    QStringList printProblems;
    for (const QString &q : printers) {
        const std::map<int, int> receipts = receiptsByOrder(q);
        int printed = 0;
        for (const int n : placed) {
            // Orders with no receipt on this queue read 0. Receipts for orders outside the day are
            // not counted.
            const int c = receipts.count(n) ? receipts.at(n) : 0;
            const bool shouldPrint = statusOf[n] == 1 || statusOf[n] == 3;
            printed += c;
            // Duplicates and missing receipts are counted per queue, so one order can add to
            // either figure once for each printer.
            if (c > 1) {
                ++duplicates;
                printProblems << QStringLiteral("%1: order %2 printed %3 times").arg(q).arg(n).arg(c);
            } else if (shouldPrint && c == 0) {
                ++missing;
                printProblems << QStringLiteral("%1: order %2 not printed").arg(q).arg(n);
            }
        }
        row(QStringLiteral("receipts on %1").arg(q), QString::number(printed),
            QStringLiteral("one per approved order"));
    }
    row(QStringLiteral("receipts printed twice / missing"), QStringLiteral("%1 / %2").arg(duplicates).arg(missing),
        QStringLiteral("0 / 0"));
    row(QStringLiteral("\"Reimprimir\" presses"), QString::number(op.reprints()));
    row(QStringLiteral("wrong writes (CLOSED, zero waiting time)"),
        QStringLiteral("%1 (of %2 status and %3 time writes)").arg(wrongWrites).arg(statusWrites).arg(waitWrites),
        QStringLiteral("0"));
    int exits = 0;
    // A station counts once, whether it ended during the day or was found not running at the
    // count.
    for (Watched *w : {&a, &b})
        exits += (w->exited || !w->process->isRunning()) ? 1 : 0;
    row(QStringLiteral("station exits"), QString::number(exits), QStringLiteral("0"));
    row(QStringLiteral("A's approvals tried again / message boxes / dialogs that did not settle"),
        QStringLiteral("%1 / %2 / %3").arg(op.retries()).arg(op.boxes()).arg(op.stuckDialogs()));
    for (Watched *w : {&a, &b}) {
        // RSS growth is fitted from 5 minutes after the start, so start-up growth is left out.
        const qint64 from = dayStart + 5 * 60 * 1000;
        const double growth = rssGrowthPerHour(w->samples, from) / 1024.0;
        const double all = cpuShare(w->samples, [](const Sample &, const Sample &) { return true; });
        // Only spans whose two ends were both quiet count toward the idle CPU figure.
        const double quiet = cpuShare(w->samples, [](const Sample &x, const Sample &y) { return x.quiet && y.quiet; });
        const qint64 firstRss = w->samples.isEmpty() ? 0 : w->samples.first().rssKb;
        const qint64 lastRss = w->samples.isEmpty() ? 0 : w->samples.last().rssKb;
        row(QStringLiteral("%1: RSS start / end, growth").arg(w->process->name()),
            QStringLiteral("%1 / %2 MB, %3 MB/h")
                .arg(firstRss / 1024.0, 0, 'f', 1)
                .arg(lastRss / 1024.0, 0, 'f', 1)
                .arg(growth, 0, 'f', 2),
            QStringLiteral("< 2 MB/h"));
        row(QStringLiteral("%1: CPU whole day / quiet spans").arg(w->process->name()),
            QStringLiteral("%1 % / %2 %").arg(all, 0, 'f', 2).arg(quiet, 0, 'f', 2), QStringLiteral("idle < 1 %"));
        row(QStringLiteral("%1: hook answers missed / slowest").arg(w->process->name()),
            QStringLiteral("%1 / %2 ms").arg(w->stateFailures).arg(w->slowestAnswerMs));
    }
    lines << QString();
    if (!unseen.isEmpty())
        lines << QStringLiteral("never shown: ") + unseen.join(QLatin1Char(' '));
    if (!unapproved.isEmpty())
        lines << QStringLiteral("not approved: ") + unapproved.join(QLatin1Char(' '));
    for (const QString &p : qAsConst(printProblems))
        lines << p;
    out() << Qt::endl << lines.join(QLatin1Char('\n')) << Qt::endl;

    // What the stations wrote, for a look afterwards.
    const QString keep = qEnvironmentVariable("SERVICEDAY_OUT");
    // When SERVICEDAY_OUT names a folder, both stations' logs and the table are written into it.
    if (!keep.isEmpty()) {
        for (Watched *w : {&a, &b}) {
            QFile log(QDir(keep).filePath(QStringLiteral("station-%1.log").arg(w->process->name())));
            if (log.open(QIODevice::WriteOnly))
                log.write(w->process->log().toUtf8());
        }
        QFile table(QDir(keep).filePath(QStringLiteral("table.md")));
        if (table.open(QIODevice::WriteOnly))
            table.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    }

    a.process->stop();
    b.process->stop();
    platform.stop();
    node.stop();
    // Any station never shown, wrong write, exit, duplicate or missing receipt makes the exit code
    // 3. Setup failures earlier return 1.
    const bool clean = neverShown == 0 && wrongWrites == 0 && exits == 0 && duplicates == 0 && missing == 0;
    return clean ? 0 : 3;
}
