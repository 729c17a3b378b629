#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct BrokerLogin;

// How the station meets the broker beyond its log-in: the mode of its
// messages and the other nodes of the broker's cluster. They live in
// "broker.conf" beside config.conf, a file of its own so that config.conf
// keeps its format and an older station, which never reads broker.conf,
// keeps working in the "logs" mode with the same config.conf.
//
//   # the restaurant's messages on its own lane
//   mode = lanes
//   nodes = rabbit2.example.com:5671, rabbit3.example.com:5671
//   # only on a network of the restaurant's own: lanes without TLS
//   allow-plain = yes
//
// mode "logs" (the default, also without the file): every message on the
// fanout exchange "logs", heard by every station. mode "lanes": each
// restaurant has a fanout exchange of its own, "zelpato.r.<id>", which the
// broker's administrator declares together with the restaurant's broker
// user (scripts/lane-user); that user may write and read that exchange and
// its own server-named queues only, so a station can neither hear nor speak
// for another restaurant by any route the broker offers (routing keys, CC
// headers, dead-lettering, bindings). All stations of one restaurant use the
// same mode: a "logs" station and a lane station do not hear each other.
struct BrokerOptions
{
    enum class Mode { Logs, Lanes };

    Mode mode = Mode::Logs;
    QStringList otherNodes; // "host:port", tried in turn after the settings' broker
    // A lane station's broker password is its restaurant's alone, and its
    // messages are the restaurant's: in lane mode the broker link goes over
    // TLS, unless this says plain AMQP is allowed.
    bool allowPlain = false;
};

constexpr char kBrokerOptionsFile[] = "broker.conf";

// The options of a broker.conf text: "key = value" lines, blank lines and
// "#" comments. False, with `error` naming the line, for an unknown key, an
// unknown mode or a node that is not host:port; a technician's typo must not
// leave a station silently in another mode.
bool parseBrokerOptions(const QByteArray &text, BrokerOptions *options, QString *error);
// Reads `path`; a missing file gives the defaults.
bool readBrokerOptions(const QString &path, BrokerOptions *options, QString *error);

// The name of a mode as the file and --check write it.
QString brokerModeName(BrokerOptions::Mode mode);

// The exchange of restaurant `restaurant`'s lane: "zelpato.r.<id>".
QString laneExchange(int restaurant);

// Where a mode's messages travel: "logs", or `restaurant`'s lane. Both are
// fanout exchanges; messages carry no routing key.
struct BrokerRoute
{
    QString exchange;
    QString type; // "fanout"
    bool passive = false; // declared by the administrator; the station only checks it
};
BrokerRoute brokerRoute(BrokerOptions::Mode mode, int restaurant);

// The restaurant of a station message, its second field; 0 when it has
// none (a lane station cannot send it anywhere).
int messageRestaurant(const QString &message);

// Empty when a broker link with `login` may be opened under `options`;
// otherwise why not: in lane mode a connection in plain AMQP (by the port
// and ZELPATO_BROKER_TLS) without "allow-plain = yes".
QString plainLaneRefusal(const BrokerOptions &options, const BrokerLogin &login);
// How --check and the log name the link's protection: "TLS", "sem TLS" or
// "sem TLS (allow-plain = yes)".
QString brokerProtectionName(const BrokerOptions &options, const BrokerLogin &login);

// The process's options, read at start with config.conf.
BrokerOptions &brokerOptions();
