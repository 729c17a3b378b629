// Fuzz target: config.conf as found on disk, damaged or hand-edited, through
// both readers (the station's and the configuration dialog's). The readers
// must keep their values in the ranges the rest of the station relies on,
// and whatever the dialog read must come back unchanged after it saves the
// form and reads the file again.
//
// Input: the file's bytes.

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "fuzzsupport.h"
#include "settings/configfile.h"
#include "settings/stationsettings.h"

namespace {

const QStringList kPrinters {QStringLiteral("Cozinha"), QStringLiteral("Balcao")};

bool savable(const ConfigForm &form)
{
    for (const QString *field : {&form.user, &form.password, &form.hostname, &form.brokerUser, &form.brokerPassword,
                                 &form.virtualHost, &form.brokerPort, &form.printer1, &form.printer2, &form.apiKey}) {
        if (field->contains(QLatin1Char('\n')) || field->contains(QLatin1Char('\r')))
            return false;
    }
    return true;
}

bool sameForm(const ConfigForm &a, const ConfigForm &b)
{
    return a.user == b.user && a.password == b.password && a.hostname == b.hostname && a.brokerUser == b.brokerUser
        && a.brokerPassword == b.brokerPassword && a.virtualHost == b.virtualHost && a.brokerPort == b.brokerPort
        && a.printer1 == b.printer1 && a.printer2 == b.printer2 && a.apiKey == b.apiKey && a.fontSize == b.fontSize
        && a.addressAtEnd == b.addressAtEnd && a.margin == b.margin;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), int(size));
    const QStringList lines = splitConfigLines(content);
    for (const QString &line : lines)
        fuzzCheck(!line.contains(QLatin1Char('\n')), "a line holds no line break");

    StationSettings station;
    applyStationConfig(lines, station);
    fuzzCheck(station.tamanho >= kFontSizeMin && station.tamanho <= kFontSizeMax,
              "the receipt font is within the form's limits");
    fuzzCheck(station.margem >= kMarginMin && station.margem <= kMarginMax,
              "the receipt margin is within the form's limits");

    StationSettings settings;
    ConfigForm form;
    applyDialogConfig(lines, kPrinters, form, settings);
    fuzzCheck(form.fontSize >= kFontSizeMin && form.fontSize <= kFontSizeMax, "font size within the spin box");
    fuzzCheck(form.margin >= kMarginMin && form.margin <= kMarginMax, "margin within the spin box");
    fuzzCheck(form.printer1.isEmpty() || kPrinters.contains(form.printer1), "printer 1 is a listed printer");
    fuzzCheck(form.printer2.isEmpty() || kPrinters.contains(form.printer2), "printer 2 is a listed printer");
    fuzzCheck(settings.tamanho == form.fontSize && settings.margem == form.margin,
              "the settings hold what the form shows");
    fuzzCheck(form.addressAtEnd == settings.modorel, "the check box shows the address mode");

    // Both readers decipher the same lines with the same key.
    fuzzCheck(form.password == station.pass && form.brokerPassword == station.passbroker,
              "both readers read the same passwords");

    // Save the form and read it back: nothing the dialog showed may change.
    if (savable(form)) {
        const QByteArray saved = configFileLines(form).join(QString()).toUtf8();
        ConfigForm again;
        StationSettings againSettings;
        applyDialogConfig(splitConfigLines(saved), kPrinters, again, againSettings);
        fuzzCheck(sameForm(form, again), "a saved form reads back unchanged");

        StationSettings stationAgain;
        applyStationConfig(splitConfigLines(saved), stationAgain);
        fuzzCheck(stationAgain.pass == form.password && stationAgain.passbroker == form.brokerPassword,
                  "the station reads the saved passwords");
        fuzzCheck(stationAgain.modorel == form.addressAtEnd, "the station reads the saved address mode");
        fuzzCheck(stationAgain.margem == form.margin, "the station reads the saved margin");
    }
    return 0;
}
