// zelpato-config writes the station's config.conf from command-line options,
// with the two passwords enciphered exactly as the configuration dialog does,
// so that scripts can set up a station without the dialog. It requires the
// same fields the dialog requires and writes through the same save. A
// password or the API key given as "-" is read from standard input and as
// "@FILE" from a file, so that it never shows in the process list or the
// shell's history.
//
// Exit status: 0 written, 1 the file could not be written, 2 bad usage.

#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include "settings/configfile.h"

namespace {

// Exit status 1 is kept for a failed save and 2 for every usage error, so a script can tell bad
// options from a file that could not be written.
constexpr int kExitWriteFailed = 1;
constexpr int kExitUsage = 2;

// Writes the message and a pointer to --help on standard error, then returns kExitUsage so that
// main can return the call's result directly.
int usageError(const QString &message)
{
    QTextStream err(stderr);
    err << QCoreApplication::applicationName() << ": " << message << "\n"
        << "Try '" << QCoreApplication::applicationName() << " --help'.\n";
    return kExitUsage;
}

// Reads an integer option within the form's spin box limits.
bool readBounded(const QCommandLineParser &parser, const QCommandLineOption &option, int min, int max, int *value,
                 QString *error)
{
    // An option that was not given leaves *value as it was, so whatever the form already holds
    // stays in place.
    if (!parser.isSet(option))
        return true;
    const QString text = parser.value(option);
    bool ok = false;
    const int parsed = text.toInt(&ok);
    // toInt fails on empty text, on non-digits and on values too big for an int, so "--margin 3.5"
    // or "--margin 99999999999" is reported with the option's first name and the allowed range.
    if (!ok || parsed < min || parsed > max) {
        *error = QStringLiteral("--%1 must be a whole number from %2 to %3, not \"%4\"")
                     .arg(option.names().constFirst())
                     .arg(min)
                     .arg(max)
                     .arg(text);
        return false;
    }
    *value = parsed;
    return true;
}

// One line of standard input without its line break; false at its end.
bool readStdinLine(QString *line)
{
    // C stdio keeps what it read ahead for the next call: a second password
    // may follow on the next line.
    QByteArray bytes;
    int c = 0;
    // Reads byte by byte up to a newline or EOF; the newline is consumed but not stored, so the
    // next call starts on the next line.
    while ((c = std::getchar()) != EOF && c != '\n')
        bytes.append(char(c));
    // Only EOF with nothing read counts as the end: a last line without a final newline is still
    // returned, and an empty line before a newline returns true with an empty string.
    if (bytes.isEmpty() && c == EOF)
        return false;
    // Drops the carriage return of a CRLF line break.
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    *line = QString::fromUtf8(bytes);
    return true;
}

// The secret (a password or the API key, named `what` in errors) an option
// gives: the text itself, "-" for one line of standard input, "@FILE" for
// the first line of a file.
bool resolveSecret(const QString &value, const QString &what, QString *secret, QString *error)
{
    // The same string may be passed as both `value` and `*secret`; each branch reads `value`
    // before it writes `*secret`, so that aliasing holds.
    if (value == QLatin1String("-")) {
        if (!readStdinLine(secret)) {
            *error = QStringLiteral("no %1 on standard input").arg(what);
            return false;
        }
        return true;
    }
    if (value.startsWith(QLatin1Char('@'))) {
        // A bare "@" gives an empty path, which fails to open and is reported as an unreadable
        // file.
        QFile file(value.mid(1));
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the %1 file %2").arg(what, value.mid(1));
            return false;
        }
        // Only the first line is used; an empty file gives an empty secret, which the caller
        // rejects.
        QByteArray line = file.readLine();
        // A loop, so both characters of a CRLF ending are removed.
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        *secret = QString::fromUtf8(line);
        return true;
    }
    *secret = value;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // The application object must exist before QCoreApplication::arguments() is asked for in
    // parse().
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelpato-config"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZELPATO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes the Zelpato station's settings file, passwords enciphered."));
    parser.addHelpOption();
    parser.addVersionOption();

    const QCommandLineOption output(
        {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("Settings file to write (default: config.conf in the current folder)."), QStringLiteral("path"),
        QString::fromLatin1(kConfigFileName));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Platform user name (required)."),
                                  QStringLiteral("name"));
    const QCommandLineOption password(
        QStringLiteral("password"),
        QStringLiteral("Platform password (required); - reads it from standard input, @FILE from the first "
                       "line of FILE, so it does not show in the process list. When several of the passwords "
                       "and the API key are -, standard input gives one line each, in the order platform "
                       "password, broker password, API key."),
        QStringLiteral("password"));
    const QCommandLineOption host(
        QStringLiteral("host"),
        QStringLiteral("Server host name or IP address; \"localhost\" selects development mode (required)."),
        QStringLiteral("host"));
    const QCommandLineOption brokerUser(QStringLiteral("broker-user"), QStringLiteral("Broker user name (required)."),
                                        QStringLiteral("name"));
    const QCommandLineOption brokerPassword(QStringLiteral("broker-password"),
                                            QStringLiteral("Broker password (required); - or @FILE as for --password."),
                                            QStringLiteral("password"));
    const QCommandLineOption virtualHost(QStringLiteral("virtual-host"),
                                         QStringLiteral("Broker virtual host, e.g. / (required)."),
                                         QStringLiteral("vhost"));
    const QCommandLineOption brokerPort(QStringLiteral("broker-port"),
                                        QStringLiteral("Broker port, e.g. 5672 (required)."), QStringLiteral("port"));
    const QCommandLineOption apiKey(QStringLiteral("api-key"),
                                    QStringLiteral("Platform API key (required); - or @FILE as for --password."),
                                    QStringLiteral("key"));
    const QCommandLineOption printer1(QStringLiteral("printer1"),
                                      QStringLiteral("Name of the first receipt printer (default: none)."),
                                      QStringLiteral("name"));
    const QCommandLineOption printer2(QStringLiteral("printer2"),
                                      QStringLiteral("Name of the second receipt printer (default: none)."),
                                      QStringLiteral("name"));
    const QCommandLineOption fontSize(
        QStringLiteral("font-size"),
        QStringLiteral("Receipt font size in pixels, %1 to %2 (default: %1).").arg(kFontSizeMin).arg(kFontSizeMax),
        QStringLiteral("pixels"));
    const QCommandLineOption address(
        QStringLiteral("address"),
        QStringLiteral("Where the receipt shows the address: TOPO or FINAL (default: TOPO)."), QStringLiteral("place"));
    const QCommandLineOption addressAtEnd(QStringLiteral("address-at-end"), QStringLiteral("Same as --address FINAL."));
    const QCommandLineOption margin(
        QStringLiteral("margin"),
        QStringLiteral("Receipt margin in millimetres, %1 to %2 (default: %1).").arg(kMarginMin).arg(kMarginMax),
        QStringLiteral("mm"));

    parser.addOptions({output, user, password, host, brokerUser, brokerPassword, virtualHost, brokerPort, apiKey,
                       printer1, printer2, fontSize, address, addressAtEnd, margin});

    // parse() rather than process(), so that a parse error exits through usageError with status 2
    // instead of the parser's own exit.
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    // showHelp and showVersion both end the process, so neither branch returns here.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst()));

    ConfigForm form;
    // Checked in the order the configuration dialog checks its fields.
    const QList<QPair<const QCommandLineOption *, QString *>> required = {
        {&user, &form.user},
        {&password, &form.password},
        {&host, &form.hostname},
        {&brokerUser, &form.brokerUser},
        {&brokerPassword, &form.brokerPassword},
        {&virtualHost, &form.virtualHost},
        {&brokerPort, &form.brokerPort},
        {&apiKey, &form.apiKey},
    };
    // value() is empty for an option that was not given, so a missing option and an empty one fail
    // alike; secrets still hold their raw "-" or "@FILE" here and pass.
    for (const auto &field : required) {
        *field.second = parser.value(*field.first);
        if (field.second->isEmpty())
            return usageError(QStringLiteral("missing required option --%1").arg(field.first->names().constFirst()));
    }
    // Read in this order: with several on standard input, the platform
    // password is the first line and the API key the last.
    const struct
    {
        QString *value;
        const char *option;
        const char *what;
    } secrets[] = {
        {&form.password, "password", "password"},
        {&form.brokerPassword, "broker-password", "password"},
        {&form.apiKey, "api-key", "API key"},
    };
    // Example: "--password - --api-key -" with standard input "p\nk\n" gives the platform password
    // "p" and the API key "k"; the broker password is literal and reads nothing.
    for (const auto &secret : secrets) {
        QString error;
        if (!resolveSecret(*secret.value, QLatin1String(secret.what), secret.value, &error))
            return usageError(error);
        // A resolved secret can still be empty, from a blank line on standard input or an empty
        // first line of the file.
        if (secret.value->isEmpty())
            return usageError(QStringLiteral("missing required option --%1").arg(QLatin1String(secret.option)));
    }
    form.printer1 = parser.value(printer1);
    form.printer2 = parser.value(printer2);

    // Runs after the secrets are resolved: a line read from standard input or a file can hold no
    // '\n', but a literal option value can.
    for (const auto &field : required) {
        if (field.second->contains(QLatin1Char('\n')) || field.second->contains(QLatin1Char('\r')))
            return usageError(
                QStringLiteral("--%1 must not contain a line break").arg(field.first->names().constFirst()));
    }
    // Printer names are optional and may be empty, but they are also refused when they contain a
    // colon.
    for (const auto *option : {&printer1, &printer2}) {
        const QString name = parser.value(*option);
        if (name.contains(QLatin1Char(':')) || name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r')))
            return usageError(
                QStringLiteral("--%1 must not contain a colon or a line break").arg(option->names().constFirst()));
    }

    bool portOk = false;
    const int port = form.brokerPort.toInt(&portOk);
    // Example: "0", "70000" and "5672a" all fail; "5672" passes.
    if (!portOk || port < 1 || port > 65535)
        return usageError(
            QStringLiteral("--broker-port must be a port number from 1 to 65535, not \"%1\"").arg(form.brokerPort));

    QString error;
    // Short-circuits, so when --font-size is bad, --margin is not checked and `error` holds the
    // first failure.
    if (!readBounded(parser, fontSize, kFontSizeMin, kFontSizeMax, &form.fontSize, &error)
        || !readBounded(parser, margin, kMarginMin, kMarginMax, &form.margin, &error))
        return usageError(error);

    const QString place = parser.value(address);
    if (!place.isEmpty() && place != QLatin1String("TOPO") && place != QLatin1String("FINAL"))
        return usageError(QStringLiteral("--address must be TOPO or FINAL, not \"%1\"").arg(place));
    // --address-at-end together with --address FINAL agrees and is accepted; only TOPO contradicts
    // it.
    if (parser.isSet(addressAtEnd) && place == QLatin1String("TOPO"))
        return usageError(QStringLiteral("--address TOPO contradicts --address-at-end"));
    // With neither option given, `place` is empty and the address stays at the top (false).
    form.addressAtEnd = parser.isSet(addressAtEnd) || place == QLatin1String("FINAL");

    // A relative path, including the default file name, is taken from the current folder.
    const QString path = parser.value(output);
    if (!saveConfigFile(path, form)) {
        QTextStream(stderr) << QCoreApplication::applicationName() << ": cannot write " << path << "\n";
        return kExitWriteFailed;
    }
    return 0;
}
