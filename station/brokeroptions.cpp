/*
 * Turns the text of broker.conf into BrokerOptions and answers the questions the broker link asks
 * of those options. parseBrokerOptions reads "key = value" lines and stops at the first bad line,
 * and readBrokerOptions feeds it a file, giving the defaults when the file is missing. brokerRoute
 * and messageRestaurant together pick the exchange a message goes to. plainLaneRefusal and
 * brokerProtectionName both judge the log-in by its port and the TLS variable. brokerOptions holds
 * the single copy the whole process reads.
 */
#include "station/brokeroptions.h"

#include <QFile>

#include "amqp/brokerlogin.h"
#include "amqp/brokertls.h"
#include "station/stationmessages.h"

bool parseBrokerOptions(const QByteArray &text, BrokerOptions *options, QString *error)
{
    // Starts at the defaults and reaches *options only on success, so a failed parse leaves the
    // caller's options as they were; a key that is absent keeps its default, and a key that is
    // repeated keeps its last value.
    BrokerOptions parsed;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines.at(i)).trimmed();
        // Only whole lines are comments: in "mode = lanes # x" the "#" stays in the value, and the
        // mode is rejected.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        const QString key = equals < 0 ? line : line.left(equals).trimmed();
        const QString value = equals < 0 ? QString() : line.mid(equals + 1).trimmed();
        // i + 1 counts blank and comment lines too, so the number matches the line as an editor
        // shows it.
        const QString where = QStringLiteral("%1 line %2: ").arg(QLatin1String(kBrokerOptionsFile)).arg(i + 1);
        if (equals < 0) {
            *error = where + QStringLiteral("\"%1\" is not \"key = value\"").arg(line);
            return false;
        }
        if (key == QLatin1String("mode")) {
            if (value == QLatin1String("logs")) {
                parsed.mode = BrokerOptions::Mode::Logs;
            } else if (value == QLatin1String("lanes")) {
                parsed.mode = BrokerOptions::Mode::Lanes;
            } else {
                *error = where + QStringLiteral("mode \"%1\" is neither \"logs\" nor \"lanes\"").arg(value);
                return false;
            }
        } else if (key == QLatin1String("allow-plain")) {
            if (value == QLatin1String("yes") || value == QLatin1String("no")) {
                parsed.allowPlain = value == QLatin1String("yes");
            } else {
                *error = where + QStringLiteral("allow-plain \"%1\" is neither \"yes\" nor \"no\"").arg(value);
                return false;
            }
        } else if (key == QLatin1String("nodes")) {
            // A second "nodes" line replaces the first one's list instead of adding to it.
            parsed.otherNodes.clear();
            // SkipEmptyParts lets a doubled or trailing comma pass, as in "a:5671,,b:5671,".
            for (const QString &node : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                QString host;
                quint16 port = 0;
                if (!brokerNodeFromText(node, &host, &port)) {
                    *error
                        = where + QStringLiteral("node \"%1\" is not host:port (port 1 to 65535)").arg(node.trimmed());
                    return false;
                }
                // Stored in the form brokerNodeFromText parsed, not as typed, so spaces around the
                // parts are gone.
                parsed.otherNodes << QStringLiteral("%1:%2").arg(host).arg(port);
            }
        } else {
            *error = where + QStringLiteral("unknown key \"%1\" (mode, nodes, allow-plain)").arg(key);
            return false;
        }
    }
    *options = parsed;
    return true;
}

bool readBrokerOptions(const QString &path, BrokerOptions *options, QString *error)
{
    QFile file(path);
    // A missing file is not an error: the station runs in logs mode.
    if (!file.exists()) {
        *options = BrokerOptions();
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    return parseBrokerOptions(file.readAll(), options, error);
}

QString brokerModeName(BrokerOptions::Mode mode)
{
    return mode == BrokerOptions::Mode::Lanes ? QStringLiteral("lanes") : QStringLiteral("logs");
}

QString laneExchange(int restaurant)
{
    // For example, restaurant 42 gives "zelpato.r.42".
    return QStringLiteral("zelpato.r.%1").arg(restaurant);
}

BrokerRoute brokerRoute(BrokerOptions::Mode mode, int restaurant)
{
    // Passive in lane mode: the station only checks that the lane exists and never creates it.
    if (mode == BrokerOptions::Mode::Lanes)
        return {laneExchange(restaurant), QStringLiteral("fanout"), true};
    return {QString::fromLatin1(kStationExchange), QStringLiteral("fanout"), false};
}

int messageRestaurant(const QString &message)
{
    bool ok = false;
    // value(1) is empty when the message has fewer than two fields, so toInt fails; that case, 0
    // and negative ids all give 0, meaning "no restaurant".
    const int restaurant = splitMessage(message).value(1).toInt(&ok);
    return ok && restaurant > 0 ? restaurant : 0;
}

namespace {

bool loginUsesTls(const BrokerLogin &login)
{
    quint16 port = 0;
    // A port the link cannot read fails on its own; here it counts as plain.
    return brokerPortFromText(login.port, &port) && brokerUsesTls(port, qgetenv(kBrokerTlsVariable));
}

} // namespace

QString plainLaneRefusal(const BrokerOptions &options, const BrokerLogin &login)
{
    // A refusal needs all three together: lane mode, no allow-plain, and a link that is not TLS.
    if (options.mode != BrokerOptions::Mode::Lanes || options.allowPlain || loginUsesTls(login))
        return QString();
    return QStringLiteral("modo lanes sem TLS recusado: a senha do broker e as mensagens do restaurante cruzariam a "
                          "rede em claro na porta %1; use a porta TLS %2 (ou ZELPATO_BROKER_TLS=1), ou escreva "
                          "\"allow-plain = yes\" em %3 numa rede só do restaurante")
        .arg(login.port)
        .arg(kAmqpsPort)
        .arg(QLatin1String(kBrokerOptionsFile));
}

QString brokerProtectionName(const BrokerOptions &options, const BrokerLogin &login)
{
    // TLS is checked first, so the allow-plain note appears only on a plain link.
    if (loginUsesTls(login))
        return QStringLiteral("TLS");
    return options.allowPlain ? QStringLiteral("sem TLS (allow-plain = yes)") : QStringLiteral("sem TLS");
}

BrokerOptions &brokerOptions()
{
    // A function-local static, created on the first call; every caller gets the same mutable
    // object.
    static BrokerOptions options;
    return options;
}
