#include "settings/configfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "settings/settingslog.h"
#include "settings/stationsettings.h"
#include "settings/stringcipher.h"

namespace {

enum Line {
    LineUser,
    LinePassword,
    LineHostname,
    LineBrokerUser,
    LineBrokerPassword,
    LineVirtualHost,
    LineBrokerPort,
    LinePrinters,
    LineApiKey,
    LineFontSize,
    LineAddressMode,
    LineMargin
};

const QString kModeKey = QStringLiteral("modorel");
const QString kModeFinal = QStringLiteral("FINAL");
const QString kModeTop = QStringLiteral("TOPO");

QString lineAt(const QStringList &lines, int index)
{
    return lines.value(index);
}

// A number line within the form's limits. The file may be edited by hand,
// and a font size of 5000 or a negative margin would reach the receipt
// layout as they are: a number outside becomes the nearest limit, anything
// else the default, and the log says so once for the line read.
int readBoundedNumber(const QString &line, const char *what, int min, int max, int fallback)
{
    bool ok = false;
    const qint64 number = line.trimmed().toLongLong(&ok);
    const int value = ok ? int(qBound(qint64(min), number, qint64(max))) : fallback;
    if (!ok) {
        qCWarning(lcSettings).noquote() << QStringLiteral("%1 \"%2\" em %3 não é um número; usado %4")
                                               .arg(QLatin1String(what), line, QLatin1String(kConfigFileName))
                                               .arg(value);
    } else if (value != number) {
        qCWarning(lcSettings).noquote() << QStringLiteral("%1 \"%2\" em %3 fora de %4-%5; usado %6")
                                               .arg(QLatin1String(what), line, QLatin1String(kConfigFileName))
                                               .arg(min)
                                               .arg(max)
                                               .arg(value);
    }
    return value;
}

int readFontSize(const QString &line)
{
    return readBoundedNumber(line, "tamanho da fonte", kFontSizeMin, kFontSizeMax, kFontSizeDefault);
}

int readMargin(const QString &line)
{
    return readBoundedNumber(line, "margem", kMarginMin, kMarginMax, kMarginDefault);
}

// A printer box picks the entry whose caption equals the name; the prompt
// entry's caption selects no printer. Unknown names leave the box as it is.
void selectPrinter(const QString &name, const QStringList &printers, QString &selected)
{
    if (name == QLatin1String(kPrinterPrompt))
        selected.clear();
    else if (printers.contains(name))
        selected = name;
}

// Passwords are in the file, deciphered by anyone with the program, so only
// its owner should read it. A file rewritten in place may belong to someone
// else, and then only they can change its permissions: the settings are
// saved all the same, and the log says the file stays readable.
void restrictToOwner(QFileDevice &file, const QString &path)
{
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        qCWarning(lcSettings) << "não foi possível restringir" << path << "ao dono:" << file.errorString();
}

bool hasLineBreak(const QString &value)
{
    return value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'));
}

// The text fields of the form with the captions the operator knows them by.
struct TextField
{
    QString ConfigForm::*member;
    const char *caption; // UTF-8
};
constexpr TextField kTextFields[] = {
    {&ConfigForm::user, "Usuário"},
    {&ConfigForm::password, "Senha"},
    {&ConfigForm::hostname, "Servidor"},
    {&ConfigForm::brokerUser, "Usuário do broker"},
    {&ConfigForm::brokerPassword, "Senha do broker"},
    {&ConfigForm::virtualHost, "VirtualHost"},
    {&ConfigForm::brokerPort, "Porta do broker"},
    {&ConfigForm::printer1, "Impressora 1"},
    {&ConfigForm::printer2, "Impressora 2"},
    {&ConfigForm::apiKey, "API Key"},
};

// Whether a failed write was refused for want of permission: the file, or
// for a file not there yet its folder, is not writable for this process (the
// immutable attribute counts, also for root). A folder in the file's place or
// a missing folder are other faults.
bool permissionRefused(const QString &path)
{
    const QFileInfo target(path);
    if (target.exists())
        return !target.isDir() && !target.isWritable();
    const QFileInfo folder(target.absolutePath());
    return folder.isDir() && !folder.isWritable();
}

bool writeFailed(const QString &path, const QString &reason, ConfigSaveError *error)
{
    qCWarning(lcSettings) << "não foi possível gravar" << path << reason;
    if (error) {
        const bool refused = permissionRefused(path);
        error->cause = refused ? ConfigSaveError::PermissionDenied : ConfigSaveError::WriteFailed;
        error->reason = reason;
    }
    return false;
}

} // namespace

QStringList splitConfigLines(const QByteArray &content)
{
    QStringList lines = QString::fromUtf8(content).split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    // The terminator of the last line leaves an empty piece behind it.
    if (content.endsWith('\n'))
        lines.removeLast();
    return lines;
}

bool readConfigLines(const QString &path, QStringList *lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcSettings) << "não foi possível ler" << path << file.errorString();
        return false;
    }
    *lines = splitConfigLines(file.readAll());
    return true;
}

void applyStationConfig(const QStringList &lines, StationSettings &settings)
{
    StringCipher cipher(kSettingsKey);
    settings.user = lineAt(lines, LineUser);
    settings.pass = cipher.decryptText(lineAt(lines, LinePassword));
    settings.servername = lineAt(lines, LineHostname);
    settings.userbroker = lineAt(lines, LineBrokerUser);
    settings.passbroker = cipher.decryptText(lineAt(lines, LineBrokerPassword));
    settings.virtualhost = lineAt(lines, LineVirtualHost);
    settings.portbroker = lineAt(lines, LineBrokerPort);

    const QString printers = lineAt(lines, LinePrinters);
    if (!printers.isEmpty())
        settings.impressoras = printers.split(QLatin1Char(':'));

    settings.apiKey = lineAt(lines, LineApiKey);
    settings.tamanho = readFontSize(lineAt(lines, LineFontSize));

    // Only ever switches the address block to the end; the first part is not
    // looked at.
    const QStringList mode = lineAt(lines, LineAddressMode).split(QLatin1Char(':'));
    if (mode.size() > 1 && mode.at(1) == kModeFinal)
        settings.modorel = true;

    settings.margem = readMargin(lineAt(lines, LineMargin));
}

bool readStationConfig(const QString &path, StationSettings &settings)
{
    QStringList lines;
    if (!readConfigLines(path, &lines))
        return false;
    applyStationConfig(lines, settings);
    return true;
}

void applyDialogConfig(const QStringList &lines, const QStringList &printers, ConfigForm &form,
                       StationSettings &settings)
{
    StringCipher cipher(kSettingsKey);
    form.user = lineAt(lines, LineUser);
    form.password = cipher.decryptText(lineAt(lines, LinePassword));
    form.hostname = lineAt(lines, LineHostname);
    form.brokerUser = lineAt(lines, LineBrokerUser);
    form.brokerPassword = cipher.decryptText(lineAt(lines, LineBrokerPassword));
    form.virtualHost = lineAt(lines, LineVirtualHost);
    form.brokerPort = lineAt(lines, LineBrokerPort);

    const QString printerLine = lineAt(lines, LinePrinters);
    if (!printerLine.isEmpty()) {
        const QStringList names = printerLine.split(QLatin1Char(':'));
        if (names.size() < 2) {
            form.printer1.clear();
            form.printer2.clear();
        } else {
            selectPrinter(names.at(0), printers, form.printer1);
            selectPrinter(names.at(1), printers, form.printer2);
        }
    }

    form.apiKey = lineAt(lines, LineApiKey);

    settings.tamanho = readFontSize(lineAt(lines, LineFontSize));
    form.fontSize = settings.tamanho;

    // Unlike the station reader this one checks the key and can also switch
    // the address block back to the top.
    const QStringList mode = lineAt(lines, LineAddressMode).split(QLatin1Char(':'));
    if (mode.size() > 1 && mode.at(0) == kModeKey)
        settings.modorel = mode.at(1) == kModeFinal;
    form.addressAtEnd = settings.modorel;

    settings.margem = readMargin(lineAt(lines, LineMargin));
    form.margin = settings.margem;
}

bool readDialogConfig(const QString &path, const QStringList &printers, ConfigForm &form, StationSettings &settings)
{
    QStringList lines;
    if (!readConfigLines(path, &lines))
        return false;
    applyDialogConfig(lines, printers, form, settings);
    return true;
}

bool hasRequiredFields(const ConfigForm &form)
{
    for (const QString *field : {&form.user, &form.password, &form.hostname, &form.brokerUser, &form.brokerPassword,
                                 &form.virtualHost, &form.brokerPort, &form.apiKey}) {
        if (field->isEmpty())
            return false;
    }
    return true;
}

QStringList configFileLines(const ConfigForm &form)
{
    StringCipher cipher(kSettingsKey);
    cipher.setCompressionMode(StringCipher::CompressionAuto);
    cipher.setIntegrityProtectionMode(StringCipher::ProtectionChecksum);

    const QString nl = QStringLiteral("\n");
    return {
        form.user + nl,
        cipher.encryptText(form.password) + nl,
        form.hostname + nl,
        form.brokerUser + nl,
        cipher.encryptText(form.brokerPassword) + nl,
        form.virtualHost + nl,
        form.brokerPort + nl,
        form.printer1 + QLatin1Char(':') + form.printer2 + nl,
        form.apiKey + nl,
        QString::number(form.fontSize) + nl,
        kModeKey + QLatin1Char(':') + (form.addressAtEnd ? kModeFinal : kModeTop) + nl,
        QString::number(form.margin) + nl,
    };
}

bool saveConfigFile(const QString &path, const ConfigForm &form, ConfigSaveError *error)
{
    if (error)
        *error = ConfigSaveError();
    for (const TextField &field : kTextFields) {
        if (hasLineBreak(form.*field.member)) {
            qCWarning(lcSettings) << "não gravado" << path << ": um valor contém uma quebra de linha";
            if (error) {
                error->cause = ConfigSaveError::LineBreak;
                error->field = QString::fromUtf8(field.caption);
            }
            return false;
        }
    }
    const QByteArray content = configFileLines(form).join(QString()).toUtf8();

    QSaveFile file(path);
    // A folder the station may not create files in can still hold a
    // config.conf it may write (a shared install, a folder locked by an
    // administrator). The file is then rewritten in place, which gives up only
    // the protection against a crash halfway through the save. QSaveFile does
    // so by itself when the folder's permission bits refuse (EACCES) ...
    file.setDirectWriteFallback(true);
    if (file.open(QIODevice::WriteOnly)) {
        restrictToOwner(file, path);
        // Always commit: a QSaveFile writing in place that is destroyed
        // uncommitted removes the file. Cancelled, the commit drops a new file
        // and leaves the old one.
        const bool written = file.write(content) == content.size();
        const QString writeError = written ? QString() : file.errorString();
        if (!written)
            file.cancelWriting();
        if (!file.commit() || !written)
            return writeFailed(path, written ? file.errorString() : writeError, error);
        return true;
    }
    // ... but not when the folder refuses otherwise (EPERM: the immutable
    // attribute, a security module), so that case is taken here. Anything else
    // (disk full, say) keeps the old file rather than truncating it.
    const QFileInfo target(path);
    if (!target.isFile() || QFileInfo(target.absolutePath()).isWritable())
        return writeFailed(path, file.errorString(), error);
    QFile inPlace(path);
    if (!inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return writeFailed(path, inPlace.errorString(), error);
    restrictToOwner(inPlace, path);
    if (inPlace.write(content) != content.size() || !inPlace.flush())
        return writeFailed(path, inPlace.errorString(), error);
    return true;
}

QString configSaveErrorText(const ConfigSaveError &error)
{
    switch (error.cause) {
    case ConfigSaveError::NoError:
        break;
    case ConfigSaveError::LineBreak:
        return QStringLiteral("O campo \"%1\" não pode conter quebra de linha").arg(error.field);
    case ConfigSaveError::PermissionDenied:
        return QStringLiteral("Você não tem permissão para gravar arquivos");
    case ConfigSaveError::WriteFailed:
        if (error.reason.isEmpty())
            return QStringLiteral("Não foi possível gravar o arquivo de configuração");
        return QStringLiteral("Não foi possível gravar o arquivo de configuração: %1").arg(error.reason);
    }
    return QString();
}

void applySavedPrinting(const ConfigForm &form, StationSettings &settings)
{
    settings.tamanho = form.fontSize;
    settings.modorel = form.addressAtEnd;
    settings.margem = form.margin;
}
