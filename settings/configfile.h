#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct StationSettings;

// The rules of config.conf, the station's twelve-line settings file, as plain
// functions over the file's lines so that the main window, the configuration
// dialog and the provisioning tool share one copy of them. There are two
// readers: the station's (it fills StationSettings) and the dialog's (it fills
// the form and only the three printing values of StationSettings); their small
// differences are deliberate and kept here side by side. The writer replaces
// the file atomically where the folder allows, so a crash mid-save does not
// lose the old settings.

// The built-in key of the two enciphered lines. Writer and readers must agree
// on it: a file written under another key reads back with empty passwords.
constexpr quint64 kSettingsKey = 0x9d3e61b7c24f085aULL;

constexpr char kConfigFileName[] = "config.conf";
constexpr int kConfigLineCount = 12;

// Caption of the printer boxes' first entry, whose printer name is empty.
constexpr char kPrinterPrompt[] = "Escolha a impressora";

// Limits of the configuration form's spin boxes. Both readers hold lines 10
// and 12 within them too: a number outside becomes the nearest limit,
// anything else the default.
constexpr int kFontSizeMin = 13;
constexpr int kFontSizeMax = 99;
constexpr int kFontSizeDefault = 13;
constexpr int kMarginMin = 1;
constexpr int kMarginMax = 99;
constexpr int kMarginDefault = 1;

// What the configuration form shows, one member per widget, in file order.
// Passwords are plain here; the file holds them enciphered. An empty printer
// name stands for the box's prompt entry.
struct ConfigForm
{
    QString user; // line 1, lineEdit_usuariosb
    QString password; // line 2, lineEdit_senhasb
    QString hostname; // line 3, lineEdit_hostname
    QString brokerUser; // line 4, lineEdit_userbroker
    QString brokerPassword; // line 5, lineEdit_passbroker
    QString virtualHost; // line 6, lineEdit_virtualhost
    QString brokerPort; // line 7, lineEdit_brokerport
    QString printer1; // line 8 before the colon, comboBox_prt1
    QString printer2; // line 8 after the colon, comboBox_prt2
    QString apiKey; // line 9, lineEdit_apikey
    int fontSize = kFontSizeMin; // line 10, spinBox_tamanho
    bool addressAtEnd = false; // line 11, checkBox_relModo
    int margin = kMarginMin; // line 12, spinBox_margem
};

// Splits file content into lines, dropping "\n" or "\r\n" terminators.
QStringList splitConfigLines(const QByteArray &content);

// Reads the file's lines; false when it cannot be opened.
bool readConfigLines(const QString &path, QStringList *lines);

// Station reader (LerConf): applies every line to the settings. Missing lines
// read as empty text. A font size or margin the form could not have written
// is brought within its limits, with one warning for the line.
void applyStationConfig(const QStringList &lines, StationSettings &settings);
// False, with the settings untouched, when the file cannot be opened.
bool readStationConfig(const QString &path, StationSettings &settings);

// Dialog reader (LerConfiguracao): fills the form from the lines and brings
// tamanho, modorel and margem of the settings in line with them, font size
// and margin within the form's limits as the station reader holds them. `printers`
// are the names the printer boxes list after their prompt entry.
void applyDialogConfig(const QStringList &lines, const QStringList &printers, ConfigForm &form,
                       StationSettings &settings);
// Leaves form and settings untouched when the file cannot be opened.
bool readDialogConfig(const QString &path, const QStringList &printers, ConfigForm &form, StationSettings &settings);

// True when every field the form requires is non-empty (spaces count as
// filled): user, password, host, broker user, broker password, virtual host,
// broker port and API key.
bool hasRequiredFields(const ConfigForm &form);

// The twelve lines of the file for the form, each ending in "\n", passwords
// enciphered with automatic compression and the CRC-16 check.
QStringList configFileLines(const ConfigForm &form);

// Why a save did not happen.
struct ConfigSaveError
{
    enum Cause {
        NoError,
        LineBreak, // a value holds a line break; `field` names it
        PermissionDenied, // the file, or the folder of a new one, is not ours to write
        WriteFailed // any other fault; `reason` is the system's description
    };
    Cause cause = NoError;
    QString field; // the field's caption in the configuration form
    QString reason;
};

// Writes the file with owner-only permissions: a new file replaces the old one
// only once it is complete. In a folder that refuses new files an existing
// config.conf is rewritten in place instead; when its permissions cannot be
// narrowed (another owner's file) the save still succeeds, with a warning.
// False when it cannot be written (the old file is then unchanged, unless the
// in-place write itself failed) or when a value holds a line break, which
// would shift every following line; `error`, when given, then says why.
bool saveConfigFile(const QString &path, const ConfigForm &form, ConfigSaveError *error = nullptr);

// What the configuration dialog tells the operator about a refused save.
QString configSaveErrorText(const ConfigSaveError &error);

// What a successful save stores into the settings at once.
void applySavedPrinting(const ConfigForm &form, StationSettings &settings);
