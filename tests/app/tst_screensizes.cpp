#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QJsonObject>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app/configuracao.h"
#include "app/mainwindow.h"
#include "app/notificacao.h"
#include "menu/calendario.h"
#include "menu/editaritem.h"
#include "menu/gerenciar.h"
#include "menu/keypad.h"
#include "menu/promocao.h"
#include "orderdialog.h"
#include "orders/frase.h"
#include "orders/pedido.h"
#include "platform/requestcore.h"
#include "platformfixture.h"
#include "platform/platformclient.h"
#include "settings/stationsettings.h"
#include "station/brokeroptions.h"
#include "station/station.h"
#include "stationfiles.h"
#include "widgetdriver.h"
#include "widgets/avisoaguarde.h"
#include "widgets/confirmar.h"
#include "widgets/waitnotice.h"

// The main window and every dialog on the screens restaurants have: a
// 1024x768 touch terminal (1024x690 left for the window), a 1366x768
// laptop with a taskbar, a full-HD monitor, and the smallest size each one
// can take. Whatever the size, every control keeps at least its minimum size
// hint, lies whole inside its window and overlaps no other control, the
// buttons pressed during service stay finger-sized, and the window fits the
// screen. The same rows run once more in a child process at a scale factor
// of 1.5, where a full-HD screen is 1280x720 device-independent pixels.
namespace {

constexpr int kTouchHeight = 40;

// Widgets checked as one piece: what the operator sees and presses. Their
// own children (a spin box's line edit, a table's header, a calendar's
// navigation buttons) are parts of them.
bool isControl(const QWidget *w)
{
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QLabel *>(w)
        || qobject_cast<const QLineEdit *>(w) || qobject_cast<const QComboBox *>(w)
        || qobject_cast<const QLCDNumber *>(w) || qobject_cast<const QAbstractSpinBox *>(w)
        || qobject_cast<const QProgressBar *>(w) || qobject_cast<const QAbstractScrollArea *>(w)
        || qobject_cast<const QCalendarWidget *>(w) || qobject_cast<const QAbstractSlider *>(w)
        || qobject_cast<const QTabBar *>(w) || qobject_cast<const QMenuBar *>(w);
}

void collectControls(QWidget *w, QList<QWidget *> *controls)
{
    for (QObject *object : w->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || child->isWindow() || !child->isVisible())
            continue;
        if (isControl(child))
            controls->append(child);
        else
            collectControls(child, controls);
    }
}

QString describe(const QWidget *w)
{
    QString text;
    if (auto *button = qobject_cast<const QAbstractButton *>(w))
        text = button->text();
    else if (auto *label = qobject_cast<const QLabel *>(w))
        text = label->text();
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(QLatin1String(w->metaObject()->className()), w->objectName(),
             text.replace(QLatin1Char('\n'), QLatin1Char(' ')).left(30));
}

// The smallest size a layout may give the control without clipping it: its
// minimum size hint (the height it needs at its width when it wraps) or its
// explicit minimum, whichever is larger, never above its maximum.
QSize neededSize(const QWidget *w)
{
    QSize needed = w->minimumSizeHint().expandedTo(w->minimumSize());
    if (w->hasHeightForWidth())
        needed.setHeight(qMax(w->minimumSize().height(), w->heightForWidth(w->width())));
    return needed.boundedTo(w->maximumSize());
}

QRect rectIn(const QWidget *w, const QWidget *ancestor)
{
    return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size());
}

// Everything wrong with the visible controls of `window` as it stands.
QStringList layoutFaults(QWidget *window, const QStringList &touchButtons)
{
    QStringList faults;
    QList<QWidget *> controls;
    collectControls(window, &controls);
    for (QWidget *w : controls) {
        const QSize needed = neededSize(w);
        if (w->width() < needed.width() || w->height() < needed.height()) {
            faults << QStringLiteral("%1 is %2x%3, needs %4x%5")
                          .arg(describe(w))
                          .arg(w->width())
                          .arg(w->height())
                          .arg(needed.width())
                          .arg(needed.height());
        }
        for (QWidget *a = w->parentWidget(); a; a = a->isWindow() ? nullptr : a->parentWidget()) {
            if (!a->rect().contains(rectIn(w, a))) {
                faults << QStringLiteral("%1 is cut by %2").arg(describe(w), describe(a));
                break;
            }
        }
        if (touchButtons.contains(w->objectName()) && w->height() < kTouchHeight)
            faults << QStringLiteral("%1 is %2 px high, too low for a finger").arg(describe(w)).arg(w->height());
    }
    for (int i = 0; i < controls.size(); ++i) {
        for (int j = i + 1; j < controls.size(); ++j) {
            if (rectIn(controls[i], window).intersects(rectIn(controls[j], window)))
                faults << QStringLiteral("%1 overlaps %2").arg(describe(controls[i]), describe(controls[j]));
        }
    }
    for (const QString &name : touchButtons) {
        auto *button = window->findChild<QWidget *>(name);
        if (!button || !button->isVisible())
            faults << QStringLiteral("%1 is not shown").arg(name);
    }
    return faults;
}

// Waits for a window's content to arrive; a warning when it does not (the
// check then runs on what is there).
void waitUntil(const std::function<bool()> &ready, int timeoutMs)
{
    if (!QTest::qWaitFor(ready, timeoutMs))
        qWarning("the window's content did not arrive");
}

void settleLayouts()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// The whole check of one window at one screen size; every tab page of its
// tab widgets in turn. A main window is maximised on the screen; a dialog
// must fit it as it opens, and is then stretched over it. An empty `screen`
// means as small as it goes.
QStringList checkAt(QWidget *window, const QSize &screen, bool maximised, const QStringList &touchButtons)
{
    QStringList faults;
    if (!screen.isEmpty() && !maximised && (window->width() > screen.width() || window->height() > screen.height()))
        faults << QStringLiteral("the window opens at %1x%2 on a %3x%4 screen")
                      .arg(window->width())
                      .arg(window->height())
                      .arg(screen.width())
                      .arg(screen.height());
    window->resize(screen.isEmpty() ? QSize(1, 1) : screen);
    settleLayouts();

    if (!screen.isEmpty() && (window->width() > screen.width() || window->height() > screen.height()))
        faults << QStringLiteral("the window keeps %1x%2 on a %3x%4 screen")
                      .arg(window->width())
                      .arg(window->height())
                      .arg(screen.width())
                      .arg(screen.height());
    // The smallest size is the one the layouts ask for, not a size of its
    // own (a message box sizes itself, and fixes that size).
    const QSize least = window->minimumSizeHint();
    const bool sizesItself = window->minimumSize() == window->maximumSize();
    if (screen.isEmpty() && !sizesItself && (least.isEmpty() || window->minimumSize() != least))
        faults << QStringLiteral("held at %1x%2, not at the minimum its layout asks (%3x%4)")
                      .arg(window->minimumWidth())
                      .arg(window->minimumHeight())
                      .arg(least.width())
                      .arg(least.height());

    const QList<QTabWidget *> tabs = window->findChildren<QTabWidget *>();
    faults << layoutFaults(window, touchButtons);
    for (QTabWidget *tab : tabs) {
        const int current = tab->currentIndex();
        for (int page = 0; page < tab->count(); ++page) {
            if (page == current)
                continue;
            tab->setCurrentIndex(page);
            settleLayouts();
            for (const QString &fault : layoutFaults(window, touchButtons))
                faults << QStringLiteral("(tab %1) %2").arg(tab->tabText(page), fault);
        }
        tab->setCurrentIndex(current);
    }
    faults.removeDuplicates();
    return faults;
}

// Catches the modal box that `run` opens with exec(), checks it, and lets
// it go.
QStringList checkModal(const std::function<void()> &run, const QSize &screen)
{
    QStringList faults {QStringLiteral("no box came up")};
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box || !box->isVisible())
            return;
        watch.stop();
        faults = checkAt(box, screen, false, {});
        if (auto *dialog = qobject_cast<QDialog *>(box))
            dialog->reject();
    });
    watch.start(10);
    // The box opens and the call returns; the watch looks at it once it is up.
    run();
    if (!QTest::qWaitFor([&watch] { return !watch.isActive(); }, 10000))
        return {QStringLiteral("no box came up")};
    return faults;
}

} // namespace

class TestScreenSizes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void controlsWholeOnScreen_data();
    void controlsWholeOnScreen();
    void controlsWholeAtScale();
    void scaleIsApplied();

private:
    QWidget *open(const QString &surface);
    MainWindow *mainWindow();

    PlatformFixture m_platform;
    QTemporaryDir m_dir;
    QString m_startDir;
    std::unique_ptr<Station> m_station;
    std::unique_ptr<MainWindow> m_window;
};

void TestScreenSizes::initTestCase()
{
    QString error;
    QVERIFY2(m_platform.start(&error), qPrintable(error));
    m_startDir = QDir::currentPath();
    QVERIFY(m_dir.isValid() && QDir::setCurrent(m_dir.path()));
    // The broker is never asked: the main window's receiver is not started,
    // and what it publishes may be dropped without changing its layout.
    QVERIFY(writeDevelopmentConfig() && copyAssets(m_dir.path()));
}

void TestScreenSizes::cleanupTestCase()
{
    m_window.reset();
    QDir::setCurrent(m_startDir);
    m_platform.stop();
}

// The window logged in, its list loaded, and every row it can show shown:
// the waiting order and a printer's trouble with its two buttons.
MainWindow *TestScreenSizes::mainWindow()
{
    if (m_window)
        return m_window.get();
    for (int i = 0; i < 3; ++i)
        m_platform.createSilentOrder(
            QJsonObject {{QStringLiteral("nome_user"), QStringLiteral("Maria Aparecida dos Santos")}});
    m_station = std::make_unique<Station>(stationSettings(), platformClient(), brokerOptions());
    m_window = std::make_unique<MainWindow>(*m_station);
    m_station->start();
    m_window->show();
    auto *table = m_window->findChild<QTableView *>(QStringLiteral("tableView_pedidos"));
    if (!QTest::qWaitFor([&] { return m_window->isInitialised() && table->model() && table->model()->rowCount() > 0; },
                         20000))
        qWarning("the window did not log in and list its orders");
    m_window->findChild<QWidget *>(QStringLiteral("widget_impressao"))->show();
    m_window->findChild<QLabel *>(QStringLiteral("label_impressao"))
        ->setText(QStringLiteral("Impressora Cozinha: pedido 1005 não impresso"));
    auto *waiting = m_window->findChild<QLabel *>(QStringLiteral("label_pedidoAguardando"));
    waiting->setText(QStringLiteral("pedido 1005 aguardando há 12 min"));
    waiting->show();
    return m_window.get();
}

QWidget *TestScreenSizes::open(const QString &surface)
{
    QWidget *w = nullptr;
    if (surface == QLatin1String("order dialog")) {
        const int order = m_platform.createSilentOrder(
            QJsonObject {{QStringLiteral("nome_user"), QStringLiteral("Maria Aparecida dos Santos")},
                         {QStringLiteral("complemento"), QStringLiteral("Bloco B, interfone 32, portão lateral")},
                         {QStringLiteral("referencia"), QStringLiteral("Em frente à padaria da esquina")}});
        auto *dialog = new Pedido(stationSettings(), platformClient(), brokerOptions());
        if (!showOrder(*dialog, order))
            qWarning("order %d not shown", order);
        w = dialog;
    } else if (surface == QLatin1String("reason")) {
        w = new frase;
    } else if (surface == QLatin1String("configuration")) {
        w = new Configuracao(stationSettings());
    } else if (surface == QLatin1String("push message")) {
        auto *dialog = new Notificacao(platformClient());
        dialog->LerAutorizacao(42);
        waitUntil([] { return !apiBusy(); }, 15000);
        w = dialog;
    } else if (surface == QLatin1String("item manager")) {
        auto *manager = new Gerenciar(platformClient());
        manager->setIdPizzaria(42);
        manager->show();
        auto *menus = child<QComboBox>(manager, QStringLiteral("comboBox_menu"));
        waitUntil([menus] { return menus->count() > 1; }, 10000);
        chooseWithKeys(menus, 1);
        auto *items = child<QTableView>(manager, QStringLiteral("tableView_ativos"));
        waitUntil([items] { return items->model() && items->model()->rowCount() > 0; }, 10000);
        w = manager;
    } else if (surface == QLatin1String("item editor")) {
        auto *editor = new EditarItem;
        editor->preparar(42, 103, 1, QStringLiteral("Pizzas"), 1);
        editor->setDados(QStringLiteral("CAL-G"), QStringLiteral("Calabresa"),
                         QStringLiteral("Calabresa fatiada e cebola"), QStringLiteral("Pizzas Tradicionais"),
                         QStringLiteral("Grande"), 42.9f, 503, 903, 127, 0);
        waitUntil([] { return !apiBusy(); }, 15000);
        w = editor;
    } else if (surface == QLatin1String("keypad")) {
        w = new Keypad;
    } else if (surface == QLatin1String("promotions")) {
        auto *promotions = new Promocao(platformClient());
        promotions->setIdPizzaria(42);
        promotions->show();
        promotions->task();
        waitUntil([] { return !apiBusy(); }, 15000);
        w = promotions;
    } else if (surface == QLatin1String("date")) {
        auto *date = new Calendario;
        date->setDataHora(QDateTime(QDate(2026, 3, 15), QTime(18, 30)).toSecsSinceEpoch());
        w = date;
    }
    if (w) {
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        settleLayouts();
    }
    return w;
}

void TestScreenSizes::controlsWholeOnScreen_data()
{
    QTest::addColumn<QString>("surface");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QStringList>("touchButtons");

    // Under a scale factor the same screens are smaller in device-independent
    // pixels; only the full-HD monitor is run that way.
    const qreal scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qgetenv("QT_SCALE_FACTOR").toDouble() : 1.0;
    QList<QPair<QString, QSize>> screens;
    if (scale == 1.0) {
        screens = {{QStringLiteral("smallest"), QSize()},
                   {QStringLiteral("1024x690"), QSize(1024, 690)},
                   {QStringLiteral("1366x700"), QSize(1366, 700)},
                   {QStringLiteral("1920x1080"), QSize(1920, 1080)}};
    } else {
        const QSize hd = QSize(qRound(1920 / scale), qRound(1080 / scale));
        screens = {{QStringLiteral("smallest"), QSize()}, {QStringLiteral("1920x1080 at %1").arg(scale), hd}};
    }

    const QStringList keys {
        QStringLiteral("pushButtonKey0"),     QStringLiteral("pushButtonKey1"),    QStringLiteral("pushButtonKey2"),
        QStringLiteral("pushButtonKey3"),     QStringLiteral("pushButtonKey4"),    QStringLiteral("pushButtonKey5"),
        QStringLiteral("pushButtonKey6"),     QStringLiteral("pushButtonKey7"),    QStringLiteral("pushButtonKey8"),
        QStringLiteral("pushButtonKey9"),     QStringLiteral("pushButtonKeyDot"),  QStringLiteral("pushButtonKeyComma"),
        QStringLiteral("pushButtonKeyAC"),    QStringLiteral("pushButtonKeyBack"), QStringLiteral("pushButtonKeyEnter"),
        QStringLiteral("pushButtonKeyReturn")};
    const QList<QPair<QString, QStringList>> surfaces {
        {QStringLiteral("main window"),
         {QStringLiteral("pushButton_ciente"), QStringLiteral("pushButton_reimprimir"),
          QStringLiteral("pushButton_status"), QStringLiteral("pushButton_espera"),
          QStringLiteral("pushButton_retirar"), QStringLiteral("pushButton_play"), QStringLiteral("pushButton_stop")}},
        {QStringLiteral("order dialog"),
         {QStringLiteral("pushButton_aprovar"), QStringLiteral("pushButton_cancelar"),
          QStringLiteral("pushButton_entrega"), QStringLiteral("pushButton_imprimir")}},
        {QStringLiteral("reason"), {}},
        {QStringLiteral("configuration"), {}},
        {QStringLiteral("push message"), {}},
        {QStringLiteral("item manager"), {}},
        {QStringLiteral("item editor"), {}},
        {QStringLiteral("keypad"), keys},
        {QStringLiteral("promotions"), {}},
        {QStringLiteral("date"), {}},
        {QStringLiteral("confirmation"), {}},
        {QStringLiteral("busy notice"), {}},
        {QStringLiteral("wait notice"), {}},
    };
    for (const auto &surface : surfaces) {
        for (const auto &screen : screens) {
            QTest::newRow(qPrintable(surface.first + QLatin1String(", ") + screen.first))
                << surface.first << screen.second << surface.second;
        }
    }
}

void TestScreenSizes::controlsWholeOnScreen()
{
    QFETCH(QString, surface);
    QFETCH(QSize, screen);
    QFETCH(QStringList, touchButtons);

    QStringList faults;
    if (surface == QLatin1String("main window")) {
        faults = checkAt(mainWindow(), screen, true, touchButtons);
        // A status too long for its column is cut short, not wrapped onto
        // a second line that makes its row twice as high.
        auto *orders = mainWindow()->findChild<QTableView *>(QStringLiteral("tableView_pedidos"));
        for (int row = 1; row < orders->model()->rowCount(); ++row) {
            if (orders->rowHeight(row) != orders->rowHeight(0))
                faults << QStringLiteral("order row %1 is %2 px high, row 0 %3 px")
                              .arg(row)
                              .arg(orders->rowHeight(row))
                              .arg(orders->rowHeight(0));
        }
    } else if (surface == QLatin1String("confirmation")) {
        faults = checkModal(
            [] {
            confirmar(QStringLiteral("Cancelar Pedido"), QStringLiteral("Deseja cancelar o pedido?"), nullptr, nullptr);
            },
            screen);
    } else if (surface == QLatin1String("busy notice")) {
        faults = checkModal([] { avisoAguarde(); }, screen);
    } else if (surface == QLatin1String("wait notice")) {
        WaitNotice notice(QStringLiteral("Iniciando"),
                          QStringLiteral("Acessando Zelpato\nConectando Servidores\nAguarde..."));
        QMessageBox *box = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->windowTitle() == QLatin1String("Iniciando"))
                box = qobject_cast<QMessageBox *>(w);
        }
        QVERIFY(box);
        faults = checkAt(box, screen, false, {});
    } else {
        QPointer<QWidget> window = open(surface);
        QVERIFY(window);
        faults = checkAt(window, screen, false, touchButtons);
        delete window;
        waitUntil([] { return !apiBusy(); }, 15000);
    }
    QVERIFY2(faults.isEmpty(), qPrintable(QLatin1String("\n  ") + faults.join(QLatin1String("\n  "))));
}

// The same table in a child process whose scale factor is 1.5, as on a
// large high-density monitor.
void TestScreenSizes::controlsWholeAtScale()
{
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        QSKIP("this process already runs scaled");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("controlsWholeOnScreen"), QStringLiteral("scaleIsApplied")});
    QVERIFY(child.waitForFinished(240000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
}

// For the child process: the scale factor did reach the windows (the
// offscreen platform honours it as any other does).
void TestScreenSizes::scaleIsApplied()
{
    if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        QSKIP("this process runs unscaled");
    QWidget window;
    window.show();
    QCOMPARE(window.devicePixelRatioF(), qgetenv("QT_SCALE_FACTOR").toDouble());
}

QTEST_MAIN(TestScreenSizes)
#include "tst_screensizes.moc"
