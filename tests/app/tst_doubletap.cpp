#include <memory>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QStandardItemModel>
#include <QStyleHints>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include "app/mainwindow.h"
#include "orders/pedido.h"
#include "platformfixture.h"
#include "platform/platformclient.h"
#include "settings/stationsettings.h"
#include "station/brokeroptions.h"
#include "station/station.h"
#include "stationfiles.h"
#include "widgets/doubletap.h"

// Opening a row by finger: two taps on one row within the double-click
// interval open it once, wherever on the row the finger lands; a tap alone,
// taps on two rows, and taps too far apart in time do not; a tap is still
// a click, and the mouse's double click still opens.
class TestDoubleTap : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tapsOpenRow_data();
    void tapsOpenRow();
    void mouseDoubleClickStillOpens();
    void mainWindowOpensTappedOrder();

private:
    void tap(int row, int dx = 0);

    // A QTouchDevice on Qt 5, a QPointingDevice on Qt 6.
    decltype(QTest::createTouchDevice()) m_device = QTest::createTouchDevice();
    std::unique_ptr<QTableView> m_view;
    QStandardItemModel m_model {4, 3};
    QList<int> m_opened;
    QList<int> m_clicked;
};

void TestDoubleTap::init()
{
    m_opened.clear();
    m_clicked.clear();
    m_view = std::make_unique<QTableView>();
    m_view->setModel(&m_model);
    m_view->resize(400, 300);
    // Opened as the main window opens an order: by double click or double tap.
    connect(m_view.get(), &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { m_opened << index.row(); });
    connect(new DoubleTap(m_view.get()), &DoubleTap::doubleTapped, this,
            [this](const QModelIndex &index) { m_opened << index.row(); });
    connect(m_view.get(), &QAbstractItemView::clicked, this,
            [this](const QModelIndex &index) { m_clicked << index.row(); });
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

void TestDoubleTap::cleanup()
{
    m_view.reset();
    // The platform pairs presses into double clicks across windows: the
    // next case's first tap must not pair with this case's last.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
}

// A finger down and up on `row`, `dx` pixels right of its first cell's middle.
void TestDoubleTap::tap(int row, int dx)
{
    QWidget *viewport = m_view->viewport();
    const QPoint at = m_view->visualRect(m_model.index(row, 0)).center() + QPoint(dx, 0);
    QTest::touchEvent(viewport, m_device).press(0, at, viewport);
    QTest::touchEvent(viewport, m_device).release(0, at, viewport);
}

void TestDoubleTap::tapsOpenRow_data()
{
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    QTest::addColumn<QList<int>>("rows"); // the rows tapped, in order
    QTest::addColumn<int>("dx"); // how far the second tap lands from the first
    QTest::addColumn<int>("pauseMs"); // between the taps
    QTest::addColumn<QList<int>>("opened");
    QTest::addColumn<QList<int>>("clicked");

    QTest::newRow("same row, a finger's width apart")
        << QList<int> {1, 1} << 30 << 50 << QList<int> {1} << QList<int> {1, 1};
    QTest::newRow("same spot: opened once") << QList<int> {2, 2} << 0 << 50 << QList<int> {2} << QList<int> {2, 2};
    QTest::newRow("one tap") << QList<int> {1} << 0 << 0 << QList<int> {} << QList<int> {1};
    QTest::newRow("two rows") << QList<int> {0, 1} << 0 << 50 << QList<int> {} << QList<int> {0, 1};
    QTest::newRow("too slow") << QList<int> {1, 1} << 0 << interval + 200 << QList<int> {} << QList<int> {1, 1};
    QTest::newRow("three taps open once") << QList<int> {3, 3, 3} << 30 << 50 << QList<int> {3} << QList<int> {3, 3, 3};
}

void TestDoubleTap::tapsOpenRow()
{
    QFETCH(QList<int>, rows);
    QFETCH(int, dx);
    QFETCH(int, pauseMs);
    QFETCH(QList<int>, opened);
    QFETCH(QList<int>, clicked);

    for (int i = 0; i < rows.size(); ++i) {
        if (i > 0)
            QTest::qWait(pauseMs);
        tap(rows[i], i % 2 ? dx : 0);
    }
    QTest::qWait(50);
    QCOMPARE(m_opened, opened);
    QCOMPARE(m_clicked, clicked);
}

void TestDoubleTap::mouseDoubleClickStillOpens()
{
    const QPoint at = m_view->visualRect(m_model.index(2, 1)).center();
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(m_opened, QList<int> {2});
}

// The main window's order list: a double tap on an order opens its dialog.
void TestDoubleTap::mainWindowOpensTappedOrder()
{
    PlatformFixture platform;
    QString error;
    QVERIFY2(platform.start(&error), qPrintable(error));
    QTemporaryDir folder;
    const QString startDir = QDir::currentPath();
    QVERIFY(folder.isValid() && QDir::setCurrent(folder.path()));
    QVERIFY(writeDevelopmentConfig() && copyAssets(folder.path()));
    platform.createSilentOrder();

    {
        Station station(stationSettings(), platformClient(), brokerOptions());
        MainWindow window(station);
        station.start();
        window.show();
        auto *orders = window.findChild<QTableView *>(QStringLiteral("tableView_pedidos"));
        QVERIFY(QTest::qWaitFor(
            [&] { return window.isInitialised() && orders->model() && orders->model()->rowCount() > 0; }, 20000));
        // The order opens only while the internet probe answers.
        window.task();
        QVERIFY(QTest::qWaitFor([&] { return window.core().isInternetReachable(); }, 15000));
        QWidget *viewport = orders->viewport();
        const QPoint at = orders->visualRect(orders->model()->index(0, 0)).center();
        QTest::touchEvent(viewport, m_device).press(0, at, viewport);
        QTest::touchEvent(viewport, m_device).release(0, at + QPoint(25, 0), viewport);
        QTest::touchEvent(viewport, m_device).press(0, at + QPoint(25, 0), viewport);
        QTest::touchEvent(viewport, m_device).release(0, at + QPoint(25, 0), viewport);
        const bool opened = QTest::qWaitFor(
            [] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (qobject_cast<Pedido *>(w) && w->isVisible())
                    return true;
            }
            return false;
            },
            15000);
        QVERIFY2(opened, "no order dialog opened");
    }
    QDir::setCurrent(startDir);
}

QTEST_MAIN(TestDoubleTap)
#include "tst_doubletap.moc"
