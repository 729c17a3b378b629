// How soon an approval's status write leaves for the platform after the
// operator confirms it, while the station's own background calls are out on
// a slow platform. An order dialog (offscreen, against an in-process
// development platform and the test broker) shows an order; then every REST
// answer of the platform is held ZELPATO_BENCH_SLOW_MS (default 4000) ms and,
// just before Aprovar is pressed, the station sends what its cadences send:
//   - approval.beside_list: an order-list read is out,
//   - approval.beside_status: a shop-status write and its read-back are out,
//   - approval.alone: nothing else is out.
// Each measure is from the "Sim" of the confirmation to the platform logging
// the write's arrival (a held request is logged when it arrives), median and
// worst over ZELPATO_BENCH_ORDERS (default 5) approvals each, one result
// per line as "<name> <value> <unit>" for bench/run.
//
// Needs the broker of scripts/lib/services.sh (ZELPATO_AMQP_PORT, default
// 25700). Takes about 3 x orders x the slow time.

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include "benchsupport.h"
#include "brokerpeer.h"
#include "orderdialog.h"
#include "orders/pedido.h"
#include "platform/catalogue.h"
#include "platform/platformclient.h"
#include "platform/requestcore.h"
#include "platformfixture.h"
#include "settings/stationsettings.h"
#include "station/brokeroptions.h"

int main(int argc, char *argv[])
{
    prepareBenchProcess();
    QApplication app(argc, argv);
    const int orders
        = qEnvironmentVariableIsSet("ZELPATO_BENCH_ORDERS") ? qEnvironmentVariableIntValue("ZELPATO_BENCH_ORDERS") : 5;
    const int slowMs = qEnvironmentVariableIsSet("ZELPATO_BENCH_SLOW_MS")
        ? qEnvironmentVariableIntValue("ZELPATO_BENCH_SLOW_MS")
        : 4000;

    PlatformFixture fixture;
    QString error;
    if (!fixture.start(&error)) {
        std::fprintf(stderr, "bench_approval: %s\n", qPrintable(error));
        return 1;
    }
    fixture.takeRestaurantRecord();
    // No receipt is printed: two empty printer names.
    stationSettings().impressoras = QStringList {QString(), QString()};
    const QString statusPath = QStringLiteral("/prj/api/orders/orderstatus");

    const char *const cases[] = {"approval.alone", "approval.beside_list", "approval.beside_status"};
    int failures = 0;
    for (const char *name : cases) {
        const QByteArray kind(name);
        std::vector<qint64> leave;
        for (int i = 0; i < orders; ++i) {
            fixture.clear();
            const int number = fixture.createSilentOrder();
            DialogStation station;
            Pedido dialog(stationSettings(), platformClient(), brokerOptions());
            station.attach(dialog);
            if (!showOrder(dialog, number)) {
                ++failures;
                continue;
            }
            dialog.configurarBroker(stationSettings().servername, stationSettings().virtualhost,
                                    stationSettings().portbroker, stationSettings().userbroker,
                                    stationSettings().passbroker);
            fixture.clear();
            fixture.delayPath(QStringLiteral("/prj/api/"), slowMs);
            if (kind.endsWith("list"))
                sendCall(readOrderListCall(42, 0, 0), &dialog, [](const QJsonDocument &) {});
            if (kind.endsWith("status")) {
                sendCall(updateStatusCall(42, 1), &dialog, [](const QJsonDocument &) {});
                sendCall(getMerchantStatusCall(42), &dialog, [](const QJsonDocument &) {});
            }

            // "Sim" as soon as the question is up; the clock starts there.
            QElapsedTimer sinceYes;
            QTimer answer;
            QObject::connect(&answer, &QTimer::timeout, [&] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (!box || box->windowTitle() != QLatin1String("Aprovar Pedido"))
                    return;
                for (QAbstractButton *button : box->buttons()) {
                    if (button->text() == QLatin1String("Sim")) {
                        answer.stop();
                        sinceYes.start();
                        button->click();
                    }
                }
            });
            answer.start(1);
            QMetaObject::invokeMethod(&dialog, "on_pushButton_aprovar_clicked");
            if (!waitFor([&] { return sinceYes.isValid() && fixture.attempts(QStringLiteral("PUT"), statusPath) > 0; },
                         3 * slowMs + 10000, 1)) {
                ++failures;
                std::fprintf(stderr, "bench_approval: %s: order %d: the write did not leave\n", name, number);
                continue;
            }
            leave.push_back(sinceYes.elapsed());
            // The next order starts with nothing out.
            waitFor([&] { return !apiBusy() && !dialog.isWritingStatus(); }, 3 * slowMs + 10000);
        }
        printMedianAndWorst(kind + ".write_leaves", leave);
    }
    printResult("approval.failures", QString::number(failures), "orders");
    fixture.stop();
    return failures == 0 ? 0 : 1;
}
