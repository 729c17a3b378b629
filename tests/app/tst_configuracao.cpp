/*
 * Tests the station's configuration dialog. Each test changes into a fresh temporary folder,
 * resets the shared station settings and builds a Configuracao over stationSettings(). It then
 * finds widgets by object name, fills or reads them and presses the save button. Message boxes
 * raised by a save are awaited and matched through ModalWatcher. What the save left behind is
 * checked by reading config.conf back as raw bytes, as split lines, or through readStationConfig.
 * Each data-driven case pairs a _data function that builds rows with a body of the same name that
 * fetches them.
 */
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include "app/configuracao.h"
#include "folderlock.h"
#include "modaldialogs.h"
#include "settings/configfile.h"
#include "settings/stationsettings.h"
#include "stationfiles.h"
#include "widgetdriver.h"

// The configuration dialog over a private working directory per test, so each
// test owns its config.conf. The file rules themselves are covered by
// tst_configfile; here the form, its validation, what a save leaves on disk
// and in the shared settings, and how the dialog shows a file.
namespace {

// Exact title and texts of the message boxes a save shows; the watcher matches them word for word,
// so they must track the dialog's own strings.
const QString kSaveTitle = QStringLiteral("Salvar Configuração");
const QString kFillIn = QStringLiteral("Por favor, preencha todos os campos do formulário");
const QString kNoPermission = QStringLiteral("Você não tem permissão para gravar arquivos");
const QString kPrompt = QStringLiteral("Escolha a impressora");
const QString kBadPort = QStringLiteral("Porta do broker inválida (1 a 65535)");

// Required line edits in the order the save checks them.
const QStringList kRequired = {
    QStringLiteral("lineEdit_usuariosb"),  QStringLiteral("lineEdit_senhasb"),
    QStringLiteral("lineEdit_hostname"),   QStringLiteral("lineEdit_userbroker"),
    QStringLiteral("lineEdit_passbroker"), QStringLiteral("lineEdit_virtualhost"),
    QStringLiteral("lineEdit_brokerport"), QStringLiteral("lineEdit_apikey"),
};

QLineEdit *edit(const QWidget &dialog, const QString &name)
{
    return child<QLineEdit>(dialog, name);
}

// Presses "Salvar".
void save(const Configuracao &dialog)
{
    clickButton(dialog, QStringLiteral("pushButton"));
}

// The values include a space, '@', accented letters and a colon, and saveWritesTwelveLines reads
// them back unchanged after the passwords are enciphered.
void fillRequired(const Configuracao &dialog)
{
    edit(dialog, QStringLiteral("lineEdit_usuariosb"))->setText(QStringLiteral("loja42"));
    edit(dialog, QStringLiteral("lineEdit_senhasb"))->setText(QStringLiteral("s3nh@ ção"));
    edit(dialog, QStringLiteral("lineEdit_hostname"))->setText(QStringLiteral("localhost"));
    edit(dialog, QStringLiteral("lineEdit_userbroker"))->setText(QStringLiteral("estacao"));
    edit(dialog, QStringLiteral("lineEdit_passbroker"))->setText(QStringLiteral("coelho:rápido"));
    edit(dialog, QStringLiteral("lineEdit_virtualhost"))->setText(QStringLiteral("/"));
    edit(dialog, QStringLiteral("lineEdit_brokerport"))->setText(QStringLiteral("5672"));
    edit(dialog, QStringLiteral("lineEdit_apikey"))->setText(QStringLiteral("K-123"));
}

// The sample file with one line (0-based) replaced.
void writeConfig(int index = -1, const QString &text = QString())
{
    // Each entry from configFileLines keeps its line ending, which is why the replacement gets
    // '\n' appended and the join uses an empty separator. With the default index of -1 the sample
    // is written unchanged.
    QStringList lines = configFileLines(sampleConfigForm());
    if (index >= 0)
        lines[index] = text + QLatin1Char('\n');
    QFile file(QString::fromLatin1(kConfigFileName));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(lines.join(QString()).toUtf8());
}

QByteArray fileBytes()
{
    QFile file(QString::fromLatin1(kConfigFileName));
    // An empty array stands for a file that cannot be opened, for example one that was never
    // written.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList savedLines()
{
    return splitConfigLines(fileBytes());
}

// The widget that pressing Tab after `from` focuses: the next one in the focus
// chain that takes focus by Tab.
QWidget *nextTabStop(QWidget *from)
{
    // The focus chain is circular, so the walk stops when it comes back to `from`. isHidden is
    // used rather than isVisible because the layout test never shows the dialog, and isVisible
    // would then be false for every widget.
    for (QWidget *w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->isHidden())
            return w;
    }
    return nullptr;
}

// The framed box a widget sits in.
QFrame *enclosingBox(QWidget *widget)
{
    // The exact-class check skips QFrame subclasses such as QLabel, which also derive from QFrame.
    // A frameless QFrame is treated as a plain container, not a box.
    for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
        auto *frame = qobject_cast<QFrame *>(w);
        if (frame && w->metaObject() == &QFrame::staticMetaObject && frame->frameShape() != QFrame::NoFrame)
            return frame;
    }
    return nullptr;
}

bool printerInstalled(const QString &name)
{
    return QPrinterInfo::availablePrinterNames().contains(name);
}

} // namespace

class TestConfiguracao : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void form_data();
    void form();
    void layout();
    void printerBoxes();

    void validation_data();
    void validation();
    void saveWritesTwelveLines();
    void saveClosesAndAppliesPrinting();

    void showsFile();
    void missingFileLeavesFormAsBuilt();
    void printingValuesFromFile_data();
    void printingValuesFromFile();
    void printersFromFile_data();
    void printersFromFile();

    void unwritableFile_data();
    void unwritableFile();
    void lineBreakNamesTheField_data();
    void lineBreakNamesTheField();
    void savesInPlaceInLockedFolder();

private:
    // Recreated for every test in init(), so each test starts with an empty folder and no
    // config.conf.
    QScopedPointer<QTemporaryDir> m_dir;
    // Working directory before the test, restored in cleanup().
    QString m_startDir;
};

void TestConfiguracao::init()
{
    m_startDir = QDir::currentPath();
    m_dir.reset(new QTemporaryDir(lockableTempDirTemplate()));
    QVERIFY(m_dir->isValid());
    // kConfigFileName is a relative name, so every read and write of config.conf in the tests and
    // in the dialog lands in this folder.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    // Values applied by an earlier test's save would otherwise leak in. validation and
    // unwritableFile depend on this reset, since validation compares tamanho with 13 after a
    // refused save.
    stationSettings() = StationSettings();
}

void TestConfiguracao::cleanup()
{
    // The folder is left before it is deleted, so the process never keeps a removed folder as its
    // working directory.
    QDir::setCurrent(m_startDir);
    m_dir.reset();
}

// Captions, placeholders, echo modes, clear buttons and limits of the form.
void TestConfiguracao::form_data()
{
    // An empty name selects the dialog itself rather than a child widget.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("expected");

    const QByteArray text("text");
    const QByteArray placeholder("placeholderText");
    QTest::newRow("title") << QString() << QByteArray("windowTitle") << QVariant(QStringLiteral("Dialog"));
    QTest::newRow("label") << "label" << text << QVariant(QStringLiteral("Configuração"));
    QTest::newRow("save") << "pushButton" << text << QVariant(QStringLiteral("Salvar"));
    QTest::newRow("label_2") << "label_2" << text << QVariant(QStringLiteral("Usuário"));
    QTest::newRow("label_3") << "label_3" << text << QVariant(QStringLiteral("Servidor"));
    QTest::newRow("label_4") << "label_4" << text << QVariant(QStringLiteral("Broker"));
    QTest::newRow("label_5") << "label_5" << text << QVariant(QStringLiteral("Impressora 1"));
    QTest::newRow("label_6") << "label_6" << text << QVariant(QStringLiteral("Impressora 2"));
    QTest::newRow("label_7") << "label_7" << text << QVariant(QStringLiteral("Tamanho de impressão"));
    QTest::newRow("label_8") << "label_8" << text << QVariant(QStringLiteral("Margem na Impressão"));
    QTest::newRow("relModo") << "checkBox_relModo" << text << QVariant(QStringLiteral("Endereço no final"));

    const struct
    {
        const char *name;
        const char *placeholder;
        bool password;
    } edits[] = {
        {"lineEdit_usuariosb", "nome de usuário", false},     {"lineEdit_senhasb", "senha", true},
        {"lineEdit_userbroker", "Username", false},           {"lineEdit_passbroker", "Password", true},
        {"lineEdit_virtualhost", "VirtualHost \"/\"", false}, {"lineEdit_brokerport", "Port: 5672", false},
        {"lineEdit_hostname", "HostName/IP", false},          {"lineEdit_apikey", "API Key", false},
    };
    // Three rows per edit: its placeholder, its echo mode (Password only for the two passwords)
    // and its clear button.
    for (const auto &e : edits) {
        const QString name = QString::fromLatin1(e.name);
        QTest::addRow("%s placeholder", e.name) << name << placeholder << QVariant(QString::fromUtf8(e.placeholder));
        QTest::addRow("%s echo", e.name) << name << QByteArray("echoMode")
                                         << QVariant(int(e.password ? QLineEdit::Password : QLineEdit::Normal));
        QTest::addRow("%s clear", e.name) << name << QByteArray("clearButtonEnabled") << QVariant(true);
    }

    // These spin-box limits are the bounds that printingValuesFromFile expects file values to be
    // clamped to.
    QTest::newRow("tamanho min") << "spinBox_tamanho" << QByteArray("minimum") << QVariant(13);
    QTest::newRow("tamanho max") << "spinBox_tamanho" << QByteArray("maximum") << QVariant(99);
    QTest::newRow("margem min") << "spinBox_margem" << QByteArray("minimum") << QVariant(1);
    QTest::newRow("margem max") << "spinBox_margem" << QByteArray("maximum") << QVariant(99);
}

void TestConfiguracao::form()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, expected);

    Configuracao dialog(stationSettings());
    // The cast gives both branches of the conditional the same type.
    QObject *object = name.isEmpty() ? static_cast<QObject *>(&dialog) : child<QWidget>(dialog, name);
    const QVariant actual = object->property(property.constData());
    // An invalid variant means the widget has no such property; the message names it.
    QVERIFY2(actual.isValid(), property.constData());
    // Integer rows compare by number, so an enum-typed property such as echoMode matches the plain
    // int in the row.
    if (expected.userType() == QMetaType::Int)
        QCOMPARE(actual.toInt(), expected.toInt());
    else
        QCOMPARE(actual, expected);
}

// Size, plain window, the title row, the four boxes and the tab order.
void TestConfiguracao::layout()
{
    Configuracao dialog(stationSettings());
    QCOMPARE(dialog.size(), QSize(710, 483));
    QVERIFY(dialog.isWindow());
    QCOMPARE(dialog.windowType(), Qt::Window); // no longer Qt::Dialog

    auto *title = child<QLabel>(dialog, QStringLiteral("label"));
    QVERIFY(title->font().bold());
    QCOMPARE(title->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(child<QLabel>(dialog, QStringLiteral("label_2"))->font().pointSize(), 17);

    // Each list names the widgets that share one box; the first widget finds the box, and every
    // other widget must resolve to that same frame.
    const QList<QStringList> boxes = {
        {"label_2", "lineEdit_usuariosb", "lineEdit_senhasb"},
        {"label_4", "lineEdit_userbroker", "lineEdit_passbroker", "lineEdit_virtualhost", "lineEdit_brokerport"},
        {"label_3", "lineEdit_hostname", "lineEdit_apikey"},
        {"checkBox_relModo", "label_7", "spinBox_tamanho", "label_8", "spinBox_margem", "label_5", "comboBox_prt1",
         "label_6", "comboBox_prt2"},
    };
    QSet<QFrame *> frames;
    for (const QStringList &box : boxes) {
        QFrame *frame = enclosingBox(child<QWidget>(dialog, box.first()));
        QVERIFY2(frame, qPrintable(box.first()));
        for (const QString &name : box)
            QCOMPARE(enclosingBox(child<QWidget>(dialog, name)), frame);
        frames.insert(frame);
    }
    // Four distinct frames, so no two groups share a box.
    QCOMPARE(frames.size(), 4);
    // The title and the save button sit outside every box.
    QCOMPARE(enclosingBox(title), nullptr);
    QCOMPARE(enclosingBox(child<QWidget>(dialog, QStringLiteral("pushButton"))), nullptr);

    // The tab order goes from the user edit to the password and then straight to the host name,
    // passing over the broker box that lies between them.
    QWidget *user = edit(dialog, QStringLiteral("lineEdit_usuariosb"));
    QCOMPARE(nextTabStop(user), edit(dialog, QStringLiteral("lineEdit_senhasb")));
    QCOMPARE(nextTabStop(nextTabStop(user)), edit(dialog, QStringLiteral("lineEdit_hostname")));
}

// Both boxes: the prompt with empty data, then every installed printer in the
// system's order, its name as text and data.
void TestConfiguracao::printerBoxes()
{
    // The boxes are expected to follow this list's order exactly.
    const QStringList installed = QPrinterInfo::availablePrinterNames();
    Configuracao dialog(stationSettings());
    for (const char *name : {"comboBox_prt1", "comboBox_prt2"}) {
        auto *box = child<QComboBox>(dialog, QString::fromLatin1(name));
        // The extra item is the prompt at index 0, whose data is empty.
        QCOMPARE(box->count(), installed.size() + 1);
        QCOMPARE(box->itemText(0), kPrompt);
        QVERIFY(box->itemData(0).toString().isEmpty());
        QCOMPARE(box->currentIndex(), 0);
        for (int i = 0; i < installed.size(); ++i) {
            QCOMPARE(box->itemText(i + 1), installed.at(i));
            QCOMPARE(box->itemData(i + 1).toString(), installed.at(i));
        }
    }
}

// Each required field left empty in turn keeps the old file and the dialog;
// spaces count as filled. So does a broker port outside 1 to 65535.
void TestConfiguracao::validation_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("saves");

    // One row for each required field left empty; every such row is refused with kFillIn.
    for (const QString &field : kRequired)
        QTest::addRow("%s empty", qPrintable(field)) << field << QString() << false;
    // The check does not trim values: a user of spaces saves, and so does a port of one space.
    QTest::newRow("user of spaces") << kRequired.first() << QStringLiteral("  ") << true;
    QTest::newRow("port of spaces") << QStringLiteral("lineEdit_brokerport") << QStringLiteral(" ") << true;
    // A port outside 1 to 65535 would reach the broker as another port
    // (70000 as 4464).
    const QString port = QStringLiteral("lineEdit_brokerport");
    QTest::newRow("port 70000") << port << QStringLiteral("70000") << false;
    QTest::newRow("port 65536") << port << QStringLiteral("65536") << false;
    QTest::newRow("port 0") << port << QStringLiteral("0") << false;
    QTest::newRow("port -1") << port << QStringLiteral("-1") << false;
    // The value is too large even for a 64-bit integer and must still be refused, not wrapped.
    QTest::newRow("port past 64 bits") << port << QStringLiteral("99999999999999999999") << false;
    QTest::newRow("port 65535") << port << QStringLiteral("65535") << true;
    // Surrounding spaces are trimmed before the range check, so " 1 " saves.
    QTest::newRow("port 1 with spaces") << port << QStringLiteral(" 1 ") << true;
}

void TestConfiguracao::validation()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, saves);

    Configuracao dialog(stationSettings());
    dialog.show();
    fillRequired(dialog);
    edit(dialog, field)->setText(value);
    const QByteArray old("old file\n");
    {
        QFile file(QString::fromLatin1(kConfigFileName));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }

    ModalWatcher watcher;
    // A refused row with a non-blank value can only be a port row, so it expects kBadPort. For
    // example, "port 0" gives kBadPort, while "lineEdit_apikey empty" gives kFillIn.
    const bool portRefused = !saves && !value.trimmed().isEmpty();
    if (!saves)
        watcher.expectMessageBox(kSaveTitle, portRefused ? kBadPort : kFillIn, QMessageBox::Ok);
    save(dialog);
    // The watcher waits for the box the save shows, whether or not the save succeeds.
    QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));

    if (saves) {
        QCOMPARE(savedLines().size(), kConfigLineCount);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        return;
    }
    QCOMPARE(watcher.seen().first().icon, QMessageBox::Information);
    QCOMPARE(fileBytes(), old);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Nothing was applied: tamanho still holds the default 13 that init() restored.
    QCOMPARE(stationSettings().tamanho, 13);
}

// Twelve lines in order, passwords enciphered and readable by the station,
// both printer boxes on their prompt give ":".
void TestConfiguracao::saveWritesTwelveLines()
{
    Configuracao dialog(stationSettings());
    fillRequired(dialog);
    child<QSpinBox>(dialog, QStringLiteral("spinBox_tamanho"))->setValue(21);
    child<QSpinBox>(dialog, QStringLiteral("spinBox_margem"))->setValue(4);

    ModalWatcher watcher;
    save(dialog);
    QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));

    // File order differs from the form's order: user, password, host, broker user, broker
    // password, virtual host, port, both printers joined by ':', API key, font size, modorel,
    // margin.
    const QStringList lines = savedLines();
    QCOMPARE(lines.size(), kConfigLineCount);
    QCOMPARE(lines.at(0), QStringLiteral("loja42"));
    QVERIFY(!lines.at(1).contains(QStringLiteral("s3nh")));
    QCOMPARE(lines.at(2), QStringLiteral("localhost"));
    QCOMPARE(lines.at(3), QStringLiteral("estacao"));
    QVERIFY(!lines.at(4).contains(QStringLiteral("coelho")));
    QCOMPARE(lines.at(5), QStringLiteral("/"));
    QCOMPARE(lines.at(6), QStringLiteral("5672"));
    QCOMPARE(lines.at(7), QStringLiteral(":"));
    QCOMPARE(lines.at(8), QStringLiteral("K-123"));
    QCOMPARE(lines.at(9), QStringLiteral("21"));
    // An unchecked "Endereço no final" box writes TOPO.
    QCOMPARE(lines.at(10), QStringLiteral("modorel:TOPO"));
    QCOMPARE(lines.at(11), QStringLiteral("4"));

    StationSettings read;
    QVERIFY(readStationConfig(QString::fromLatin1(kConfigFileName), read));
    QCOMPARE(read.pass, QStringLiteral("s3nh@ ção"));
    QCOMPARE(read.passbroker, QStringLiteral("coelho:rápido"));
    // The ":" written for two prompts reads back as two empty printer names.
    QCOMPARE(read.impressoras, QStringList({QString(), QString()}));
}

// Run as the main window runs it: exec() ends after "Salvar", and only the
// three printing values reach the shared settings at once.
void TestConfiguracao::saveClosesAndAppliesPrinting()
{
    Configuracao dialog(stationSettings());
    // runModal runs the callback while exec() is running, so the save ends that event loop the
    // same way an operator's click would.
    const int result = runModal(&dialog, [](QDialog *d) {
        fillRequired(*static_cast<Configuracao *>(d));
        child<QSpinBox>(*d, QStringLiteral("spinBox_tamanho"))->setValue(20);
        child<QSpinBox>(*d, QStringLiteral("spinBox_margem"))->setValue(7);
        child<QCheckBox>(*d, QStringLiteral("checkBox_relModo"))->setChecked(true);
        save(*static_cast<Configuracao *>(d));
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(savedLines().value(10), QStringLiteral("modorel:FINAL"));

    const StationSettings &settings = stationSettings();
    QCOMPARE(settings.tamanho, 20);
    QVERIFY(settings.modorel);
    QCOMPARE(settings.margem, 7);
    // The save does not copy the form's other values into the shared settings; these fields stay
    // as empty as init() left them.
    QVERIFY(settings.user.isEmpty());
    QVERIFY(settings.pass.isEmpty());
    QVERIFY(settings.servername.isEmpty());
    QVERIFY(settings.apiKey.isEmpty());
}

// A file the dialog wrote opens with every value back in its widget.
void TestConfiguracao::showsFile()
{
    // The expected font size, check box and margin (20, checked, 5) are the printing values
    // written by the sample form.
    writeConfig();
    Configuracao dialog(stationSettings());
    const ConfigForm form = sampleConfigForm();
    QCOMPARE(edit(dialog, QStringLiteral("lineEdit_usuariosb"))->text(), form.user);
    QCOMPARE(edit(dialog, QStringLiteral("lineEdit_senhasb"))->text(), form.password);
    QCOMPARE(edit(dialog, QStringLiteral("lineEdit_hostname"))->text(), form.hostname);
    QCOMPARE(edit(dialog, QStringLiteral("lineEdit_userbroker"))->text(), form.brokerUser);
    QCOMPARE(edit(dialog, QStringLiteral("lineEdit_passbroker"))->text(), form.brokerPassword);
    QCOMPARE(edit(dialog, QStringLiteral("lineEdit_virtualhost"))->text(), form.virtualHost);
    QCOMPARE(edit(dialog, QStringLiteral("lineEdit_brokerport"))->text(), form.brokerPort);
    QCOMPARE(edit(dialog, QStringLiteral("lineEdit_apikey"))->text(), form.apiKey);
    QCOMPARE(child<QSpinBox>(dialog, QStringLiteral("spinBox_tamanho"))->value(), 20);
    QVERIFY(child<QCheckBox>(dialog, QStringLiteral("checkBox_relModo"))->isChecked());
    QCOMPARE(child<QSpinBox>(dialog, QStringLiteral("spinBox_margem"))->value(), 5);

    // Saving unchanged gives the same file but for the fresh cipher bytes.
    const QStringList before = savedLines();
    ModalWatcher watcher;
    save(dialog);
    QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));
    const QStringList after = savedLines();
    QCOMPARE(after.size(), kConfigLineCount);
    // Indices 1 and 4 are skipped because the two passwords are enciphered again with fresh bytes
    // on every save.
    for (int i : {0, 2, 3, 5, 6, 7, 8, 9, 10, 11})
        QCOMPARE(after.at(i), before.at(i));
}

void TestConfiguracao::missingFileLeavesFormAsBuilt()
{
    // Non-default shared values show that, with no file, the form keeps its built defaults instead
    // of taking these values, and that opening the dialog neither changes them nor creates a file.
    StationSettings &settings = stationSettings();
    settings.tamanho = 30;
    settings.modorel = true;
    settings.margem = 0;

    Configuracao dialog(stationSettings());
    for (const QString &name : kRequired)
        QVERIFY2(edit(dialog, name)->text().isEmpty(), qPrintable(name));
    QCOMPARE(child<QComboBox>(dialog, QStringLiteral("comboBox_prt1"))->currentIndex(), 0);
    QCOMPARE(child<QComboBox>(dialog, QStringLiteral("comboBox_prt2"))->currentIndex(), 0);
    QCOMPARE(child<QSpinBox>(dialog, QStringLiteral("spinBox_tamanho"))->value(), 13);
    QVERIFY(!child<QCheckBox>(dialog, QStringLiteral("checkBox_relModo"))->isChecked());
    QCOMPARE(child<QSpinBox>(dialog, QStringLiteral("spinBox_margem"))->value(), 1);
    QCOMPARE(settings.tamanho, 30);
    QVERIFY(settings.modorel);
    QCOMPARE(settings.margem, 0);
    QVERIFY(!QFile::exists(QString::fromLatin1(kConfigFileName)));
}

// Lines 10 to 12 as the dialog reads them: what its widget shows, what the
// shared settings hold on opening, and what saving unchanged writes back.
void TestConfiguracao::printingValuesFromFile_data()
{
    // The line column is a 0-based file index: 9 is the font size, 10 is modorel and 11 is the
    // margin.
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("modorelBefore");
    QTest::addColumn<int>("shown"); // spin box value, or check box as 0/1
    QTest::addColumn<int>("setting"); // tamanho, modorel or margem after opening
    QTest::addColumn<QString>("saved");

    // Values are clamped to the spin-box ranges, and text that is not a number becomes the
    // minimum. For example, "5000" becomes 99, and "0" as a margin becomes 1.
    QTest::newRow("font 10 -> 13") << 9 << "10" << false << 13 << 13 << "13";
    QTest::newRow("font 12 -> 13") << 9 << "12" << false << 13 << 13 << "13";
    QTest::newRow("font not a number") << 9 << "grande" << false << 13 << 13 << "13";
    QTest::newRow("font 14") << 9 << "14" << false << 14 << 14 << "14";
    QTest::newRow("margin 0 -> 1") << 11 << "0" << false << 1 << 1 << "1";
    QTest::newRow("font 5000 -> 99") << 9 << "5000" << false << 99 << 99 << "99";
    QTest::newRow("margin -5 -> 1") << 11 << "-5" << false << 1 << 1 << "1";
    QTest::newRow("margin 5000 -> 99") << 11 << "5000" << false << 99 << 99 << "99";
    QTest::newRow("margin 8") << 11 << "8" << false << 8 << 8 << "8";
    QTest::newRow("modorel FINAL") << 10 << "modorel:FINAL" << false << 1 << 1 << "modorel:FINAL";
    // Only the exact "modorel:FINAL" sets the flag. Any other value under the modorel key clears
    // it, even "final" in lower case. A line with another key, or with no colon, leaves the shared
    // flag as modorelBefore set it.
    QTest::newRow("modorel TOPO clears") << 10 << "modorel:TOPO" << true << 0 << 0 << "modorel:TOPO";
    QTest::newRow("other key ignored") << 10 << "outro:FINAL" << false << 0 << 0 << "modorel:TOPO";
    QTest::newRow("other key keeps true") << 10 << "outro:TOPO" << true << 1 << 1 << "modorel:FINAL";
    QTest::newRow("lower-case final") << 10 << "modorel:final" << true << 0 << 0 << "modorel:TOPO";
    QTest::newRow("no colon") << 10 << "modorel" << true << 1 << 1 << "modorel:FINAL";
}

void TestConfiguracao::printingValuesFromFile()
{
    QFETCH(int, line);
    QFETCH(QString, text);
    QFETCH(bool, modorelBefore);
    QFETCH(int, shown);
    QFETCH(int, setting);
    QFETCH(QString, saved);

    // The reader may keep the shared modorel; start it where the row says.
    stationSettings().modorel = modorelBefore;
    writeConfig(line, text);
    Configuracao dialog(stationSettings());

    const StationSettings &settings = stationSettings();
    // The file line picks the widget and the shared field to compare; the default branch covers
    // the margin.
    switch (line) {
    case 9:
        QCOMPARE(child<QSpinBox>(dialog, QStringLiteral("spinBox_tamanho"))->value(), shown);
        QCOMPARE(settings.tamanho, setting);
        break;
    case 10:
        QCOMPARE(int(child<QCheckBox>(dialog, QStringLiteral("checkBox_relModo"))->isChecked()), shown);
        QCOMPARE(int(settings.modorel), setting);
        break;
    default:
        QCOMPARE(child<QSpinBox>(dialog, QStringLiteral("spinBox_margem"))->value(), shown);
        QCOMPARE(settings.margem, setting);
        break;
    }

    ModalWatcher watcher;
    save(dialog);
    QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));
    QCOMPARE(savedLines().value(line), saved);
    if (line == 11)
        QCOMPARE(settings.margem, shown); // the form's value once saved
}

// Line 8 selects installed printers by name; others leave the box on its
// prompt, and saving then writes an empty name in their place.
void TestConfiguracao::printersFromFile_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown1");
    QTest::addColumn<QString>("shown2");
    QTest::addColumn<QString>("saved");

    // Names must match an installed printer exactly, including case. An empty or unknown name
    // leaves its box on the prompt, and saving then writes an empty name for it.
    QTest::newRow("both installed") << "Cozinha:Balcao"
                                    << "Cozinha"
                                    << "Balcao"
                                    << "Cozinha:Balcao";
    QTest::newRow("second only") << ":Balcao" << kPrompt << "Balcao"
                                 << ":Balcao";
    QTest::newRow("one not installed") << "Cozinha:Sumida"
                                       << "Cozinha" << kPrompt << "Cozinha:";
    QTest::newRow("wrong case") << "cozinha:BALCAO" << kPrompt << kPrompt << ":";
    QTest::newRow("none installed") << "Sumida:Outra" << kPrompt << kPrompt << ":";
    QTest::newRow("lone colon") << ":" << kPrompt << kPrompt << ":";
}

void TestConfiguracao::printersFromFile()
{
    QFETCH(QString, text);
    QFETCH(QString, shown1);
    QFETCH(QString, shown2);
    QFETCH(QString, saved);

    // Only rows that expect a real printer to be selected need Cozinha and Balcao; rows that show
    // only the prompt run without them.
    for (const QString &name : {shown1, shown2}) {
        if (name != kPrompt && !printerInstalled(name))
            QSKIP("printers Cozinha and Balcao are not installed (scripts/test creates them in CUPS)");
    }
    // The "one not installed" and "none installed" rows mean nothing if a printer named Sumida
    // exists.
    QVERIFY(!printerInstalled(QStringLiteral("Sumida")));

    writeConfig(7, text);
    Configuracao dialog(stationSettings());
    QCOMPARE(child<QComboBox>(dialog, QStringLiteral("comboBox_prt1"))->currentText(), shown1);
    QCOMPARE(child<QComboBox>(dialog, QStringLiteral("comboBox_prt2"))->currentText(), shown2);
    // Opening the dialog does not put the printers into the shared settings.
    QVERIFY(stationSettings().impressoras.isEmpty());

    ModalWatcher watcher;
    save(dialog);
    QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));
    QCOMPARE(savedLines().value(7), saved);
}

// A save that cannot write tells the operator why, keeps the old file and
// the dialog, and applies nothing. A locked folder (no new file can be made
// in it, whoever runs the test) with no config.conf yet is refused
// permission; a folder in the file's place is another fault, named as such.
void TestConfiguracao::unwritableFile_data()
{
    QTest::addColumn<bool>("lockedFolder");
    QTest::addColumn<QString>("message");
    QTest::newRow("locked folder, no config.conf") << true << kNoPermission;
    QTest::newRow("config.conf is a folder")
        << false << QStringLiteral("Não foi possível gravar o arquivo de configuração: Filename refers to a directory");
}

void TestConfiguracao::unwritableFile()
{
    QFETCH(bool, lockedFolder);
    QFETCH(QString, message);

    std::unique_ptr<FolderLock> lock;
    if (lockedFolder) {
        lock = std::make_unique<FolderLock>(m_dir->path());
        // A folder that cannot be locked skips the row, reporting the lock's own error.
        if (!lock->isLocked())
            QSKIP(qPrintable(lock->error()));
    } else {
        // A folder named like the config file makes the file itself impossible to open for
        // writing.
        QVERIFY(QDir().mkdir(QString::fromLatin1(kConfigFileName)));
    }

    Configuracao dialog(stationSettings());
    dialog.show();
    fillRequired(dialog);
    child<QSpinBox>(dialog, QStringLiteral("spinBox_tamanho"))->setValue(40);
    // Captured before the save to show that the refused save applies nothing.
    const int tamanho = stationSettings().tamanho;

    ModalWatcher watcher;
    watcher.expectMessageBox(kSaveTitle, message, QMessageBox::Ok);
    save(dialog);
    QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));

    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(stationSettings().tamanho, tamanho);
    // No file of any kind is left in the folder, not even a hidden or temporary one; in the folder
    // row the directory itself is not counted.
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(QFileInfo(QString::fromLatin1(kConfigFileName)).isDir(), !lockedFolder);

    // Once the cause is gone, the same dialog saves.
    if (lockedFolder)
        lock->unlock();
    else
        QVERIFY(QDir().rmdir(QString::fromLatin1(kConfigFileName)));
    ModalWatcher again;
    save(dialog);
    QVERIFY2(again.wasSeen(), qPrintable(again.report()));
    // File index 9 holds the font size set to 40 before the first, refused save.
    QCOMPARE(savedLines().value(9), QStringLiteral("40"));
    QVERIFY(!dialog.isVisible());
}

// A value with a line break would shift every line after it: the save is
// refused, and the message names the field to correct instead of speaking of
// permissions. The old file stays.
void TestConfiguracao::lineBreakNamesTheField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("caption");

    // Captions as the message names each field; some differ from the form's labels.
    QTest::newRow("user") << QStringLiteral("lineEdit_usuariosb") << QStringLiteral("Usuário");
    QTest::newRow("password") << QStringLiteral("lineEdit_senhasb") << QStringLiteral("Senha");
    QTest::newRow("host") << QStringLiteral("lineEdit_hostname") << QStringLiteral("Servidor");
    QTest::newRow("api key") << QStringLiteral("lineEdit_apikey") << QStringLiteral("API Key");
    QTest::newRow("broker user") << QStringLiteral("lineEdit_userbroker") << QStringLiteral("Usuário do broker");
    QTest::newRow("broker password") << QStringLiteral("lineEdit_passbroker") << QStringLiteral("Senha do broker");
    QTest::newRow("virtual host") << QStringLiteral("lineEdit_virtualhost") << QStringLiteral("VirtualHost");
    QTest::newRow("broker port") << QStringLiteral("lineEdit_brokerport") << QStringLiteral("Porta do broker");
}

void TestConfiguracao::lineBreakNamesTheField()
{
    QFETCH(QString, field);
    QFETCH(QString, caption);

    writeConfig();
    const QByteArray old = fileBytes();
    Configuracao dialog(stationSettings());
    dialog.show();
    fillRequired(dialog);
    // The CR LF pair checks that a Windows-style break is caught; the check below confirms the
    // edit kept the '\n' that setText received.
    edit(dialog, field)->setText(QStringLiteral("loja\r\nFINAL"));
    QVERIFY(edit(dialog, field)->text().contains(QLatin1Char('\n')));

    ModalWatcher watcher;
    watcher.expectMessageBox(kSaveTitle, QStringLiteral("O campo \"%1\" não pode conter quebra de linha").arg(caption),
                             QMessageBox::Ok);
    save(dialog);
    QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));
    QVERIFY(dialog.isVisible());
    QCOMPARE(fileBytes(), old);
}

// In a locked folder an existing config.conf is still the station's to write:
// the save rewrites it in place, closes the dialog and applies the printing
// values, as any save does.
void TestConfiguracao::savesInPlaceInLockedFolder()
{
    // The file is written before the lock, so the save only has to rewrite an existing file, not
    // create one.
    writeConfig();
    FolderLock lock(m_dir->path());
    if (!lock.isLocked())
        QSKIP(qPrintable(lock.error()));

    Configuracao dialog(stationSettings());
    dialog.show();
    QCOMPARE(edit(dialog, QStringLiteral("lineEdit_usuariosb"))->text(), sampleConfigForm().user);
    fillRequired(dialog);
    child<QSpinBox>(dialog, QStringLiteral("spinBox_tamanho"))->setValue(40);
    child<QSpinBox>(dialog, QStringLiteral("spinBox_margem"))->setValue(3);

    ModalWatcher watcher;
    save(dialog);
    QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(stationSettings().tamanho, 40);
    QCOMPARE(stationSettings().margem, 3);
    // Only config.conf remains, so the in-place save left no temporary or backup file beside it.
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList(QString::fromLatin1(kConfigFileName)));
    lock.unlock();

    StationSettings read;
    // Reading the file back shows the rewritten values, passwords included, after the save in the
    // locked folder.
    QVERIFY(readStationConfig(QString::fromLatin1(kConfigFileName), read));
    QCOMPARE(savedLines().size(), kConfigLineCount);
    QCOMPARE(read.user, QStringLiteral("loja42"));
    QCOMPARE(read.pass, QStringLiteral("s3nh@ ção"));
    QCOMPARE(read.passbroker, QStringLiteral("coelho:rápido"));
    QCOMPARE(read.tamanho, 40);
    QCOMPARE(read.margem, 3);
}

QTEST_MAIN(TestConfiguracao)
#include "tst_configuracao.moc"
