/*
 * Tests for config.conf, its writer saveConfigFile and its two readers. The station reader
 * (applyStationConfig, readStationConfig) fills StationSettings. The dialog reader
 * (applyDialogConfig, readDialogConfig) fills a ConfigForm checked against a list of installed
 * printers. Line tests take the twelve lines of a written sample, replace one with sampleLines,
 * and feed the list to both readers. They start from sentinel values so a field a reader leaves
 * alone shows up. File tests write bytes into a QTemporaryDir and read them back. Save tests check
 * the exact content, the 0600 mode, replacement through a new file, error causes and texts, a
 * locked folder, and a save made as the "nobody" user. CategoryWarnings captures the
 * "zelpato.settings" log warnings; the root-only and lock tests skip themselves when their setup
 * is not possible.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "folderlock.h"
#include "settings/configfile.h"
#include "settings/stationsettings.h"
#include "settings/stringcipher.h"
#include "stationfiles.h"

// The two readers of config.conf differ on lines 8, 10, 11 and 12; each table
// below runs one line through both, side by side, over an otherwise complete
// file. The writer is checked by reading back and by the file's exact bytes.
namespace {

// Printer names given to the dialog reader as installed. The printerLine rows show that a name
// from the file must match one of these exactly, case included, to replace a box's preselection.
const QStringList kInstalled = {QStringLiteral("Cozinha"), QStringLiteral("Balcao"), QStringLiteral("PDF")};

// The shared sample with two of the installed printers.
ConfigForm sampleForm()
{
    // The printers are set so the sample's printer line holds two installed names, "Cozinha:PDF",
    // as writtenFileIsExact checks.
    ConfigForm form = sampleConfigForm();
    form.printer1 = QStringLiteral("Cozinha");
    form.printer2 = QStringLiteral("PDF");
    return form;
}

// Settings that differ from everything the sample file holds, so a reader
// that leaves a field alone is told apart from one that rewrites it.
StationSettings sentinelSettings()
{
    StationSettings s;
    s.user = QStringLiteral("old user");
    s.pass = QStringLiteral("old pass");
    s.servername = QStringLiteral("old host");
    s.userbroker = QStringLiteral("old broker user");
    s.passbroker = QStringLiteral("old broker pass");
    s.virtualhost = QStringLiteral("old vhost");
    s.portbroker = QStringLiteral("1");
    s.impressoras = QStringList {QStringLiteral("old1"), QStringLiteral("old2")};
    s.apiKey = QStringLiteral("old key");
    s.tamanho = 77;
    s.modorel = true;
    s.margem = 9;
    return s;
}

// The dialog's form with both boxes already on an installed printer.
ConfigForm preselectedForm()
{
    ConfigForm form;
    form.printer1 = QStringLiteral("Cozinha");
    form.printer2 = QStringLiteral("Balcao");
    return form;
}

QStringList sampleLines(int index, const QString &text)
{
    QStringList lines;
    for (const QString &line : configFileLines(sampleForm()))
        lines.append(line.chopped(1));
    lines[index] = text;
    return lines;
}

void compareSettings(const StationSettings &actual, const StationSettings &expected)
{
    // One QCOMPARE per field, so a failure reports which field differs and stops at the first one.
    QCOMPARE(actual.user, expected.user);
    QCOMPARE(actual.pass, expected.pass);
    QCOMPARE(actual.servername, expected.servername);
    QCOMPARE(actual.userbroker, expected.userbroker);
    QCOMPARE(actual.passbroker, expected.passbroker);
    QCOMPARE(actual.virtualhost, expected.virtualhost);
    QCOMPARE(actual.portbroker, expected.portbroker);
    QCOMPARE(actual.impressoras, expected.impressoras);
    QCOMPARE(actual.apiKey, expected.apiKey);
    QCOMPARE(actual.tamanho, expected.tamanho);
    QCOMPARE(actual.modorel, expected.modorel);
    QCOMPARE(actual.margem, expected.margem);
}

void compareForms(const ConfigForm &actual, const ConfigForm &expected)
{
    QCOMPARE(actual.user, expected.user);
    QCOMPARE(actual.password, expected.password);
    QCOMPARE(actual.hostname, expected.hostname);
    QCOMPARE(actual.brokerUser, expected.brokerUser);
    QCOMPARE(actual.brokerPassword, expected.brokerPassword);
    QCOMPARE(actual.virtualHost, expected.virtualHost);
    QCOMPARE(actual.brokerPort, expected.brokerPort);
    QCOMPARE(actual.printer1, expected.printer1);
    QCOMPARE(actual.printer2, expected.printer2);
    QCOMPARE(actual.apiKey, expected.apiKey);
    QCOMPARE(actual.fontSize, expected.fontSize);
    QCOMPARE(actual.addressAtEnd, expected.addressAtEnd);
    QCOMPARE(actual.margin, expected.margin);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty bytes, so callers fail on a comparison and are
    // not stopped by an error.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // A short write also counts as failure, so a QVERIFY around it catches content that was only
    // partly written.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// True when the file holds exactly the sample's twelve lines. The password
// lines differ from save to save (their random byte), so they are compared
// deciphered.
bool holdsSample(const QString &path)
{
    const QByteArray content = readAll(path);
    const QStringList lines = splitConfigLines(content);
    const QStringList expected = configFileLines(sampleForm());
    // Without its final newline, or with a different line count, the file is not the sample. This
    // also catches an in-place rewrite that left old lines behind.
    if (!content.endsWith('\n') || lines.size() != expected.size())
        return false;
    StringCipher cipher(kSettingsKey);
    for (int i = 0; i < lines.size(); ++i) {
        const QString want = expected.at(i).chopped(1);
        // Indexes 1 and 4 are the two password lines. They are compared after deciphering both
        // sides; every other line must match byte for byte.
        const bool same
            = (i == 1 || i == 4) ? cipher.decryptText(lines.at(i)) == cipher.decryptText(want) : lines.at(i) == want;
        if (!same)
            return false;
    }
    return true;
}

struct stat fileStatus(const QString &path)
{
    // Zero-initialised, so a failed stat returns zeros apart from the st_ino reset below.
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        info.st_ino = 0;
    return info;
}

// Collects what one logging category warns while it lives.
class CategoryWarnings
{
public:
    // The single static s_current means one instance at a time. Each test creates the guard in its
    // own block, so it is destroyed and the old handler restored before the next is made.
    explicit CategoryWarnings(const char *category)
        : m_category(category)
    {
        // s_current is set before the handler is installed, so a message logged right after
        // installation already finds the instance.
        s_current = this;
        m_previous = qInstallMessageHandler(&CategoryWarnings::handle);
    }
    ~CategoryWarnings()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList messages() const { return m_messages; }

private:
    // Warnings of the watched category are kept and not printed. Every other message goes to the
    // handler that was installed before, so the test output still shows it.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type == QtWarningMsg && context.category && s_current
            && qstrcmp(context.category, s_current->m_category) == 0)
            s_current->m_messages.append(text);
        else if (s_current && s_current->m_previous)
            s_current->m_previous(type, context, text);
    }

    static CategoryWarnings *s_current;
    // The pointer is kept, not copied, so the category string must outlive the guard; the tests
    // pass string literals.
    const char *m_category;
    QtMessageHandler m_previous = nullptr;
    QStringList m_messages;
};

CategoryWarnings *CategoryWarnings::s_current = nullptr;

// Takes on the file rights of another user until destroyed. Only the
// effective user changes; the saved one stays root, which lets the guard
// switch back.
class EffectiveUser
{
public:
    // seteuid's result is recorded, and switched() lets the test fail at once instead of saving as
    // root without noticing.
    explicit EffectiveUser(uid_t uid)
        : m_switched(::seteuid(uid) == 0)
    { }
    ~EffectiveUser()
    {
        // qFatal ends the run when root cannot be restored, so later tests never run as the other
        // user.
        if (m_switched && ::seteuid(0) != 0)
            qFatal("cannot return to root");
    }
    bool switched() const { return m_switched; }

private:
    bool m_switched;
};

} // namespace

// Registers ConfigForm as a metatype so failedSaveKeepsOldFile_data can use it as a table column.
Q_DECLARE_METATYPE(ConfigForm)

class TestConfigFile : public QObject
{
    Q_OBJECT

private slots:
    void printerLine_data();
    void printerLine();
    void numberLines_data();
    void numberLines();
    void addressModeLine_data();
    void addressModeLine();
    void lineEndings_data();
    void lineEndings();
    void blanksAroundPasswordLines_data();
    void blanksAroundPasswordLines();
    void shortFile();
    void missingFile();
    void writtenFileIsExact();
    void bothPromptsWriteLoneColon();
    void savedFileIsOwnerOnly();
    void saveReplacesInsteadOfRewriting();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
    void saveInLockedFolder_data();
    void saveInLockedFolder();
    void savedWhenPermissionsCannotBeNarrowed();
    void requiredFields_data();
    void requiredFields();
};

void TestConfigFile::printerLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("impressoras"); // station reader
    QTest::addColumn<QString>("box1"); // dialog reader
    QTest::addColumn<QString>("box2");

    // Two installed names go into both boxes, and the station reader keeps them in order.
    QTest::newRow("two names") << "Balcao:Cozinha" << QStringList {"Balcao", "Cozinha"} << "Balcao"
                               << "Cozinha";
    // An empty part leaves the matching box on its preselection (Balcao), while the station list
    // keeps an empty string.
    QTest::newRow("name and colon") << "PDF:" << QStringList {"PDF", ""} << "PDF"
                                    << "Balcao";
    QTest::newRow("colon and name") << ":PDF" << QStringList {"", "PDF"} << "Cozinha"
                                    << "PDF";
    QTest::newRow("lone colon") << ":" << QStringList {"", ""} << "Cozinha"
                                << "Balcao";
    // With three parts, the dialog leaves both boxes as they were, while the station reader keeps
    // all three names.
    QTest::newRow("name with colon") << "a:b:c" << QStringList {"a", "b", "c"} << "Cozinha"
                                     << "Balcao";
    // An empty line leaves the station's earlier printer list alone instead of setting it to one
    // empty name.
    QTest::newRow("empty line") << "" << QStringList {"old1", "old2"} << "Cozinha"
                                << "Balcao";
    // A line without a colon gives the station a one-name list, but the dialog clears both boxes.
    QTest::newRow("one name, no colon") << "PDF" << QStringList {"PDF"} << ""
                                        << "";
    // A name missing from kInstalled leaves that box on its preselection; the installed second
    // name is still taken.
    QTest::newRow("no longer installed") << "Gone:PDF" << QStringList {"Gone", "PDF"} << "Cozinha"
                                         << "PDF";
    QTest::newRow("case differs") << "pdf:PDF" << QStringList {"pdf", "PDF"} << "Cozinha"
                                  << "PDF";
    // Unlike an unknown printer name, this caption text clears box 1 instead of keeping Cozinha.
    QTest::newRow("prompt caption") << "Escolha a impressora:PDF" << QStringList {"Escolha a impressora", "PDF"} << ""
                                    << "PDF";
}

void TestConfigFile::printerLine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, impressoras);
    QFETCH(QString, box1);
    QFETCH(QString, box2);
    const QStringList lines = sampleLines(7, line);

    StationSettings station = sentinelSettings();
    applyStationConfig(lines, station);
    QCOMPARE(station.impressoras, impressoras);

    StationSettings dialog = sentinelSettings();
    ConfigForm form = preselectedForm();
    applyDialogConfig(lines, kInstalled, form, dialog);
    QCOMPARE(form.printer1, box1);
    QCOMPARE(form.printer2, box2);
    // The dialog reader fills only the form's boxes and leaves the settings' printer list
    // untouched.
    QCOMPARE(dialog.impressoras, sentinelSettings().impressoras);
}

// Lines 10 and 12, the font size and the margin, may be edited by hand: both
// readers hold them within the configuration form's limits (13-99 and 1-99),
// a number outside taken to the nearest limit and anything else to the
// default, and each reader logs one warning for such a line.
void TestConfigFile::numberLines_data()
{
    QTest::addColumn<int>("index"); // 9: font size (tamanho), 11: margin (margem)
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("setting"); // both readers, and the dialog's spin box
    QTest::addColumn<bool>("warned");

    QTest::newRow("font 13") << 9 << "13" << 13 << false;
    QTest::newRow("font 14") << 9 << "14" << 14 << false;
    QTest::newRow("font 99") << 9 << "99" << 99 << false;
    QTest::newRow("font 12") << 9 << "12" << 13 << true;
    QTest::newRow("font negative") << 9 << "-5" << 13 << true;
    QTest::newRow("font above the box") << 9 << "150" << 99 << true;
    QTest::newRow("font 5000") << 9 << "5000" << 99 << true;
    // The fallback for text that is not a number equals the lower limit (13 for the font, 1 for
    // the margin). So these rows expect the same value as numbers below the range, and still one
    // warning.
    QTest::newRow("font not a number") << 9 << "grande" << 13 << true;
    QTest::newRow("font empty") << 9 << "" << 13 << true;
    QTest::newRow("margin 1") << 11 << "1" << 1 << false;
    QTest::newRow("margin 3") << 11 << "3" << 3 << false;
    QTest::newRow("margin 99") << 11 << "99" << 99 << false;
    QTest::newRow("margin 0") << 11 << "0" << 1 << true;
    QTest::newRow("margin negative") << 11 << "-5" << 1 << true;
    QTest::newRow("margin above the box") << 11 << "150" << 99 << true;
    QTest::newRow("margin 5000") << 11 << "5000" << 99 << true;
    QTest::newRow("margin empty") << 11 << "" << 1 << true;
    QTest::newRow("margin not a number") << 11 << "x" << 1 << true;
}

void TestConfigFile::numberLines()
{
    QFETCH(int, index);
    QFETCH(QString, line);
    QFETCH(int, setting);
    QFETCH(bool, warned);
    const QStringList lines = sampleLines(index, line);
    const bool font = index == 9;
    // Picks the field under test from the index: 9 for tamanho, otherwise margem.
    const auto read = [font](const StationSettings &settings) { return font ? settings.tamanho : settings.margem; };

    QStringList stationWarnings;
    QStringList dialogWarnings;
    StationSettings station = sentinelSettings();
    StationSettings dialog = sentinelSettings();
    ConfigForm form;
    {
        CategoryWarnings log("zelpato.settings");
        applyStationConfig(lines, station);
        stationWarnings = log.messages();
    }
    {
        CategoryWarnings log("zelpato.settings");
        applyDialogConfig(lines, kInstalled, form, dialog);
        dialogWarnings = log.messages();
    }
    QCOMPARE(read(station), setting);
    QCOMPARE(read(dialog), setting);
    QCOMPARE(font ? form.fontSize : form.margin, setting);

    // Both readers must warn alike: exactly one message, but only for lines outside the rules, and
    // none for a valid number.
    for (const QStringList &warnings : {stationWarnings, dialogWarnings}) {
        QCOMPARE(warnings.size(), warned ? 1 : 0);
        if (warned) {
            // For example, line "150" at index 9 must yield a warning that contains "150" in
            // double quotes and the 99 actually used. An empty line must show its quoted "".
            QVERIFY2(warnings.first().contains(QStringLiteral("\"%1\"").arg(line)), qPrintable(warnings.first()));
            QVERIFY2(warnings.first().contains(QString::number(setting)), qPrintable(warnings.first()));
        }
    }
}

void TestConfigFile::addressModeLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("station");
    QTest::addColumn<bool>("dialog");

    // The rows fix two rules. The station reader sets modorel to true when the part after the
    // first colon is exactly "FINAL", whatever the key, and otherwise leaves it unchanged. The
    // dialog reader acts only on the key "modorel" followed by a colon: it sets modorel to whether
    // the next part is "FINAL", so "modorel:" clears it. Any other line leaves modorel alone. A
    // third part is ignored by both readers.
    QTest::newRow("FINAL") << "modorel:FINAL" << false << true << true;
    QTest::newRow("TOPO after FINAL") << "modorel:TOPO" << true << true << false;
    QTest::newRow("TOPO") << "modorel:TOPO" << false << false << false;
    QTest::newRow("lower-case final") << "modorel:final" << false << false << false;
    QTest::newRow("other key, FINAL") << "relatorio:FINAL" << false << true << false;
    QTest::newRow("other key, TOPO") << "relatorio:TOPO" << true << true << true;
    QTest::newRow("no colon, set") << "modorel" << true << true << true;
    QTest::newRow("no colon, clear") << "modorel" << false << false << false;
    QTest::newRow("empty") << "" << true << true << true;
    QTest::newRow("third part") << "modorel:FINAL:x" << false << true << true;
    QTest::newRow("empty value") << "modorel:" << true << true << false;
}

void TestConfigFile::addressModeLine()
{
    QFETCH(QString, line);
    QFETCH(bool, before);
    QFETCH(bool, station);
    QFETCH(bool, dialog);
    const QStringList lines = sampleLines(10, line);

    StationSettings stationSettings = sentinelSettings();
    stationSettings.modorel = before;
    applyStationConfig(lines, stationSettings);
    QCOMPARE(stationSettings.modorel, station);

    StationSettings dialogSettings = sentinelSettings();
    dialogSettings.modorel = before;
    ConfigForm form;
    // The box starts opposite to modorel, so the final check proves the dialog copies modorel into
    // the box even when the line leaves modorel unchanged.
    form.addressAtEnd = !before;
    applyDialogConfig(lines, kInstalled, form, dialogSettings);
    QCOMPARE(dialogSettings.modorel, dialog);
    QCOMPARE(form.addressAtEnd, dialog);
}

void TestConfigFile::lineEndings_data()
{
    QTest::addColumn<QByteArray>("terminator");
    QTest::addColumn<bool>("lastTerminated");
    QTest::newRow("LF") << QByteArray("\n") << true;
    QTest::newRow("CRLF") << QByteArray("\r\n") << true;
    QTest::newRow("CRLF, last line open") << QByteArray("\r\n") << false;
}

void TestConfigFile::lineEndings()
{
    QFETCH(QByteArray, terminator);
    QFETCH(bool, lastTerminated);

    QByteArray content;
    // Rebuilds the sample with the row's terminator after each line, for example "\r\n" in place
    // of "\n".
    for (const QString &line : configFileLines(sampleForm()))
        content += line.chopped(1).toUtf8() + terminator;
    // Drops the last terminator, so the final line is cut off by end of file and not by a line
    // break.
    if (!lastTerminated)
        content.chop(terminator.size());
    // The splitter must give the full line count for LF, for CRLF and for an unterminated last
    // line.
    QCOMPARE(splitConfigLines(content).size(), kConfigLineCount);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.conf"));
    QVERIFY(writeAll(path, content));

    // A stray CR would break the Base64 of the passwords and the numbers.
    StationSettings station = sentinelSettings();
    QVERIFY(readStationConfig(path, station));
    StationSettings expected;
    const ConfigForm form = sampleForm();
    expected.user = form.user;
    expected.pass = form.password;
    expected.servername = form.hostname;
    expected.userbroker = form.brokerUser;
    expected.passbroker = form.brokerPassword;
    expected.virtualhost = form.virtualHost;
    expected.portbroker = form.brokerPort;
    // The sample's printer line "Cozinha:PDF" reads as a two-name list.
    expected.impressoras = QStringList {form.printer1, form.printer2};
    expected.apiKey = form.apiKey;
    expected.tamanho = form.fontSize;
    expected.modorel = form.addressAtEnd;
    expected.margem = form.margin;
    compareSettings(station, expected);

    StationSettings dialogSettings;
    ConfigForm dialogForm;
    QVERIFY(readDialogConfig(path, kInstalled, dialogForm, dialogSettings));
    // The dialog form must equal the sample form field for field, with the passwords deciphered.
    compareForms(dialogForm, form);
}

// Lines 2 and 5 after an edit by hand: white space around the Base64 text
// must not cost the station its passwords.
void TestConfigFile::blanksAroundPasswordLines_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QByteArray>("terminator");
    QTest::newRow("trailing space") << QByteArray() << QByteArray(" ") << QByteArray("\n");
    QTest::newRow("trailing tab") << QByteArray() << QByteArray("\t") << QByteArray("\n");
    QTest::newRow("leading space") << QByteArray(" ") << QByteArray() << QByteArray("\n");
    QTest::newRow("trailing space, CRLF file") << QByteArray() << QByteArray(" ") << QByteArray("\r\n");
    // This row ends each password line in "\r\r\n", so one CR is left even after CRLF is split off
    // and must be stripped as white space.
    QTest::newRow("CR CRLF") << QByteArray() << QByteArray("\r") << QByteArray("\r\n");
}

void TestConfigFile::blanksAroundPasswordLines()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, terminator);

    QStringList lines = configFileLines(sampleForm());
    QByteArray content;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).chopped(1).toUtf8();
        // Only the two password lines get the padding; all other lines are written as saved.
        content += (i == 1 || i == 4 ? before + line + after : line) + terminator;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.conf"));
    QVERIFY(writeAll(path, content));

    StationSettings station = sentinelSettings();
    QVERIFY(readStationConfig(path, station));
    QCOMPARE(station.pass, sampleForm().password);
    QCOMPARE(station.passbroker, sampleForm().brokerPassword);

    StationSettings dialogSettings;
    ConfigForm form;
    QVERIFY(readDialogConfig(path, kInstalled, form, dialogSettings));
    QCOMPARE(form.password, sampleForm().password);
    QCOMPARE(form.brokerPassword, sampleForm().brokerPassword);
}

void TestConfigFile::shortFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.conf"));
    const QStringList full = configFileLines(sampleForm());
    // The three fragments keep their newlines, so the file holds just the user, password and host
    // lines.
    QVERIFY(writeAll(path, (full[0] + full[1] + full[2]).toUtf8()));

    StationSettings station = sentinelSettings();
    QVERIFY(readStationConfig(path, station));
    StationSettings expected = sentinelSettings(); // impressoras and modorel stay
    expected.user = sampleForm().user;
    expected.pass = sampleForm().password;
    expected.servername = sampleForm().hostname;
    expected.userbroker.clear();
    expected.passbroker.clear();
    expected.virtualhost.clear();
    expected.portbroker.clear();
    expected.apiKey.clear();
    // A missing font or margin line falls back to 13 and 1 in the station reader, while its
    // missing text fields are cleared.
    expected.tamanho = 13;
    expected.margem = 1;
    compareSettings(station, expected);

    StationSettings dialogSettings = sentinelSettings();
    ConfigForm form = preselectedForm();
    QVERIFY(readDialogConfig(path, kInstalled, form, dialogSettings));
    ConfigForm expectedForm = preselectedForm();
    expectedForm.user = sampleForm().user;
    expectedForm.password = sampleForm().password;
    expectedForm.hostname = sampleForm().hostname;
    // Missing lines leave the form as it was, the preselected printers included, except that the
    // box mirrors the sentinel modorel.
    expectedForm.addressAtEnd = true; // shows the unchanged modorel
    compareForms(form, expectedForm);
}

void TestConfigFile::missingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.conf"));

    StationSettings station = sentinelSettings();
    // A missing file makes each reader return false and leave every field it was given as it was.
    QVERIFY(!readStationConfig(path, station));
    compareSettings(station, sentinelSettings());

    StationSettings dialogSettings = sentinelSettings();
    ConfigForm form = preselectedForm();
    QVERIFY(!readDialogConfig(path, kInstalled, form, dialogSettings));
    compareForms(form, preselectedForm());
    compareSettings(dialogSettings, sentinelSettings());
}

void TestConfigFile::writtenFileIsExact()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.conf"));
    QVERIFY(saveConfigFile(path, sampleForm()));

    const QByteArray content = readAll(path);
    QVERIFY(content.endsWith('\n'));
    // Dropping the final newline before splitting makes the count reflect exactly the twelve
    // lines.
    const QList<QByteArray> lines = content.chopped(1).split('\n');
    QCOMPARE(lines.size(), kConfigLineCount);
    // The entries at indexes 1 and 4 are placeholders. The password lines differ from save to save
    // and are checked deciphered below.
    const QList<QByteArray> plain = {"joão",  "",   "api.example.test", "estacao", "", "/", "5672", "Cozinha:PDF",
                                     "K-123", "20", "modorel:FINAL",    "5"};
    for (int i : {0, 2, 3, 5, 6, 7, 8, 9, 10, 11})
        QCOMPARE(lines[i], plain[i]);

    StringCipher cipher(kSettingsKey);
    for (int i : {1, 4}) {
        // The password lines are Base64. The header bytes of the decoded cipher text are checked
        // against the fixed values the save is expected to write.
        const QByteArray raw = QByteArray::fromBase64(lines[i]);
        QCOMPARE(raw.at(0), char(3));
        QCOMPARE(raw.at(1) & 0x06, 0x02); // CRC-16, not SHA-1
    }
    QCOMPARE(cipher.decryptText(QString::fromLatin1(lines[1])), sampleForm().password);
    QCOMPARE(cipher.decryptText(QString::fromLatin1(lines[4])), sampleForm().brokerPassword);

    ConfigForm atTop = sampleForm();
    atTop.addressAtEnd = false;
    // configFileLines alone gives the TOPO line for a form with the address at the top, with no
    // file needed.
    QCOMPARE(configFileLines(atTop).at(10), QStringLiteral("modorel:TOPO\n"));
}

void TestConfigFile::bothPromptsWriteLoneColon()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.conf"));
    ConfigForm form = sampleForm();
    form.printer1.clear();
    form.printer2.clear();
    QVERIFY(saveConfigFile(path, form));
    QCOMPARE(readAll(path).split('\n').at(7), QByteArray(":"));

    StationSettings station;
    QVERIFY(readStationConfig(path, station));
    QCOMPARE(station.impressoras, QStringList({QString(), QString()}));
    ConfigForm dialogForm;
    StationSettings dialogSettings;
    QVERIFY(readDialogConfig(path, kInstalled, dialogForm, dialogSettings));
    compareForms(dialogForm, form);
}

void TestConfigFile::savedFileIsOwnerOnly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.conf"));
    QVERIFY(writeAll(path, "old\n"));
    QVERIFY(QFile::setPermissions(
        path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));

    for (int round = 0; round < 2; ++round) { // replacing a file, then a fresh one
        QVERIFY(saveConfigFile(path, sampleForm()));
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        // The save gives mode 0600 both when replacing the earlier 0644 file and, in round two,
        // after that file was removed.
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
        QVERIFY(QFile::remove(path));
    }
}

void TestConfigFile::saveReplacesInsteadOfRewriting()
{
    // A second name for the old file still shows the old bytes after the
    // save: the new settings went to a new file, so a crash mid-write could
    // not have left a half-written config.conf.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.conf"));
    const QString oldName = dir.filePath(QStringLiteral("old.conf"));
    QVERIFY(writeAll(path, "old\n"));
    // A hard link to the old file. If the save rewrote config.conf in place, old.conf would show
    // the new bytes too.
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(oldName).constData()), 0);

    QVERIFY(saveConfigFile(path, sampleForm()));
    QCOMPARE(readAll(oldName), QByteArray("old\n"));
    StationSettings station;
    QVERIFY(readStationConfig(path, station));
    QCOMPARE(station.user, sampleForm().user);
    // Only config.conf and old.conf remain.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary file left
}

// A save that fails keeps the old file and says why: a line break names the
// field, a missing folder or a folder in the file's place give the system's
// reason.
void TestConfigFile::failedSaveKeepsOldFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<ConfigForm>("form");
    QTest::addColumn<int>("cause");
    QTest::addColumn<QString>("field");

    // Each form puts a line break into a different field. error.field must then carry that field's
    // label as the dialog shows it.
    ConfigForm userBreak = sampleForm();
    userBreak.user = QStringLiteral("joão\nFINAL");
    ConfigForm printerBreak = sampleForm();
    printerBreak.printer2 = QStringLiteral("PDF\r");
    ConfigForm keyBreak = sampleForm();
    keyBreak.apiKey = QStringLiteral("\nKEY");

    QTest::newRow("folder missing") << "missing/config.conf" << sampleForm() << int(ConfigSaveError::WriteFailed)
                                    << QString();
    // The "folder" directory made in the test slot sits where the file should go.
    QTest::newRow("target is a folder") << "folder" << sampleForm() << int(ConfigSaveError::WriteFailed) << QString();
    QTest::newRow("line break in a value")
        << "config.conf" << userBreak << int(ConfigSaveError::LineBreak) << QStringLiteral("Usuário");
    QTest::newRow("carriage return in a printer")
        << "config.conf" << printerBreak << int(ConfigSaveError::LineBreak) << QStringLiteral("Impressora 2");
    QTest::newRow("line break in the api key")
        << "config.conf" << keyBreak << int(ConfigSaveError::LineBreak) << QStringLiteral("API Key");
}

void TestConfigFile::failedSaveKeepsOldFile()
{
    QFETCH(QString, name);
    QFETCH(ConfigForm, form);
    QFETCH(int, cause);
    QFETCH(QString, field);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString existing = dir.filePath(QStringLiteral("config.conf"));
    QVERIFY(writeAll(existing, "old\n"));

    ConfigSaveError error;
    QVERIFY(!saveConfigFile(dir.filePath(name), form, &error));
    QCOMPARE(readAll(existing), QByteArray("old\n"));
    // The directory listing holds only the old config.conf, so a failed save leaves no temporary
    // file behind. The "folder" directory is not listed with QDir::Files.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList {QStringLiteral("config.conf")});

    QCOMPARE(int(error.cause), cause);
    QCOMPARE(error.field, field);
    if (cause == ConfigSaveError::WriteFailed) {
        QVERIFY(!error.reason.isEmpty());
        // A write failure reports the system's reason after a fixed prefix. A line break reports
        // the field's label in quotes.
        QCOMPARE(configSaveErrorText(error),
                 QStringLiteral("Não foi possível gravar o arquivo de configuração: ") + error.reason);
    } else {
        QCOMPARE(configSaveErrorText(error),
                 QStringLiteral("O campo \"%1\" não pode conter quebra de linha").arg(field));
    }
}

// A folder that refuses new files: no temporary file can be made beside
// config.conf, so an existing file is rewritten in place and a missing one
// cannot be created. The lock holds for root too (see FolderLock).
void TestConfigFile::saveInLockedFolder_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::newRow("config.conf absent") << false;
    QTest::newRow("config.conf present") << true;
}

void TestConfigFile::saveInLockedFolder()
{
    QFETCH(bool, fileExists);

    // The folder is made from lockableTempDirTemplate, so FolderLock can be applied to it.
    QTemporaryDir dir(lockableTempDirTemplate());
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.conf"));
    // Longer than the new content: a rewrite that does not truncate shows.
    const QByteArray old = QByteArray("old settings line\n").repeated(100);
    if (fileExists) {
        QVERIFY(writeAll(path, old));
        QVERIFY(QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    }
    // Inode taken before the save: 0 if the file is absent, compared only when it existed.
    const ino_t inode = fileStatus(path).st_ino;

    FolderLock lock(dir.path());
    // Where the lock cannot be set, the test is skipped with FolderLock's own error text.
    if (!lock.isLocked())
        QSKIP(qPrintable(lock.error()));
    ConfigSaveError error;
    const bool saved = saveConfigFile(path, sampleForm(), &error);
    // The listing is taken while the lock still holds. Hidden entries are included, so a leftover
    // dot-file from the save would show.
    const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    lock.unlock();

    QCOMPARE(saved, fileExists);
    // No new file may be made there, whoever asks: a refused permission.
    QCOMPARE(error.cause, fileExists ? ConfigSaveError::NoError : ConfigSaveError::PermissionDenied);
    if (!fileExists)
        QCOMPARE(configSaveErrorText(error), QStringLiteral("Você não tem permissão para gravar arquivos"));
    if (fileExists) {
        QVERIFY2(holdsSample(path), readAll(path).constData());
        QCOMPARE(fileStatus(path).st_ino, inode); // the same file, rewritten
        // A rewrite in place still narrows the earlier 0644 mode to 0600.
        QCOMPARE(fileStatus(path).st_mode & 07777, mode_t(0600));
        QCOMPARE(files, QStringList {QStringLiteral("config.conf")});
    } else {
        QCOMPARE(files, QStringList());
    }
}

// Another user's config.conf, writable for the station, in a folder the
// station cannot write: the file is rewritten in place but its permissions
// are not the station's to change. The settings are saved all the same and
// the log says that the file stays readable.
void TestConfigFile::savedWhenPermissionsCannotBeNarrowed()
{
    if (::geteuid() != 0)
        QSKIP("needs root to hand the test a file of another owner");
    // The "nobody" account gives an effective user that owns neither the folder nor the file.
    const passwd *nobody = ::getpwnam("nobody");
    QVERIFY(nobody);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Readable for all, writable for its owner (root) alone. The group bits
    // count too: the test keeps root's group.
    QVERIFY(QFile::setPermissions(dir.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                      | QFileDevice::ExeOther));
    const QString path = dir.filePath(QStringLiteral("config.conf"));
    // Old content longer than the new file, so a rewrite that did not truncate is caught.
    QVERIFY(writeAll(path, QByteArray("old settings line\n").repeated(100)));
    const auto everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
        | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    // Mode 0666 lets nobody write the root-owned file without being able to create a file in the
    // folder.
    QVERIFY(QFile::setPermissions(path, everyone));

    bool saved = false;
    QStringList warnings;
    {
        CategoryWarnings log("zelpato.settings");
        // Locals are destroyed in reverse order, so root is restored before the log handler is
        // removed.
        EffectiveUser user(nobody->pw_uid);
        QVERIFY(user.switched());
        saved = saveConfigFile(path, sampleForm());
        warnings = log.messages();
    }

    QVERIFY2(saved, qPrintable(warnings.join(QLatin1Char('\n'))));
    QVERIFY2(holdsSample(path), readAll(path).constData());
    // The file keeps its owner and its 0666 mode, since only a file's owner or root can change a
    // mode. The single warning names the path.
    QCOMPARE(fileStatus(path).st_uid, uid_t(0));
    QCOMPARE(fileStatus(path).st_mode & 07777, mode_t(0666));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(QStringLiteral("não foi possível restringir")), qPrintable(warnings.first()));
    QVERIFY2(warnings.first().contains(path), qPrintable(warnings.first()));
}

void TestConfigFile::requiredFields_data()
{
    QTest::addColumn<int>("emptied"); // -1: none
    QTest::addColumn<bool>("complete");
    QTest::newRow("all filled") << -1 << true;
    // The labels follow the same order as the fields array below, so row "no %s" clears the field
    // at that index.
    const char *names[]
        = {"user", "password", "host", "broker user", "broker password", "virtual host", "broker port", "api key"};
    for (int i = 0; i < 8; ++i)
        QTest::addRow("no %s", names[i]) << i << false;
}

void TestConfigFile::requiredFields()
{
    QFETCH(int, emptied);
    QFETCH(bool, complete);

    ConfigForm form = sampleForm();
    // A field holding only a space counts as filled, so the check tests for emptiness and does not
    // trim.
    form.virtualHost = QStringLiteral(" "); // spaces count as filled
    form.printer1.clear(); // printers are optional
    form.printer2.clear();
    QString *fields[] = {&form.user,           &form.password,    &form.hostname,   &form.brokerUser,
                         &form.brokerPassword, &form.virtualHost, &form.brokerPort, &form.apiKey};
    // The value -1 clears nothing, which gives the complete form.
    if (emptied >= 0)
        fields[emptied]->clear();
    QCOMPARE(hasRequiredFields(form), complete);
}

QTEST_APPLESS_MAIN(TestConfigFile)
#include "tst_configfile.moc"
