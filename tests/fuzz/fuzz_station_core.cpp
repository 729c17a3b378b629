// Fuzz target: the station core itself, logged in as restaurant 42 against
// the fake platform and broker of the core's unit tests, fed broker
// deliveries as any publisher on the shared exchange may send them, between
// ticks, 5 s steps, clock jumps and platform or broker failures. What runs is
// the core's own code: its message backlog, the one message parser, the
// commands and their writes.
//
// Input: one event per line. The line's first byte chooses the event (low
// three bits) and its size (the other five); the rest of the line is the
// payload of a delivery:
//   0, 1, 2  a delivery of the rest of the line, then a tick
//   3        a tick after (size) seconds
//   4        a 5 s step after (size) minutes
//   5        the platform fails the next (size % 4) status reads and writes
//   6        reception lost or back (size odd: lost)
//   7        several deliveries of the rest of the line in one tick
//
// Properties checked after every event:
//   - the core publishes nothing for another restaurant;
//   - its shop status and mode stay 0 or 1;
//   - a delivery of another restaurant changes no shop state and writes
//     nothing to the platform;
//   - the backlog never holds more than its cap.

#include <cstddef>
#include <cstdint>

#include <QCoreApplication>
#include <QDateTime>

#include "fuzzsupport.h"
#include "settings/stationsettings.h"
#include "platform/platformclient.h"
#include "station/messagebacklog.h"
#include "station/stationcore.h"
#include "station/stationmessages.h"
#include "stationfakes.h"

namespace {

constexpr int kRestaurant = 42;
const QDateTime kStart(QDate(2026, 3, 9), QTime(12, 0, 7));

QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "fuzz_station_core";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

struct ShopState
{
    int status;
    int manual;
    int espera;
    int takeoff;
    int writes;
    bool closing;

    bool operator==(const ShopState &other) const
    {
        return status == other.status && manual == other.manual && espera == other.espera && takeoff == other.takeoff
            && writes == other.writes && closing == other.closing;
    }
};

ShopState shopState(const StationCore &core, const FakePlatform &platform)
{
    return {core.shopStatus(),
            core.manualMode(),
            core.espera(),
            core.takeoff(),
            int(platform.statusWrites.size()) + platform.count(QStringLiteral("updateWait"))
                + platform.count(QStringLiteral("updateTakeOff")),
            core.isClosing()};
}

void checkPublished(const FakeBroker &broker, int from)
{
    for (int i = from; i < broker.published.size(); ++i)
        fuzzCheck(messageNumber(splitMessage(broker.published.at(i)), 2) == kRestaurant,
                  "the station publishes for its own restaurant only");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    application();
    StationSettings settings;
    settings.user = QStringLiteral("demo");
    settings.pass = QStringLiteral("demo");
    PlatformClient client;

    FakePlatform platform;
    FakeBroker broker;
    platform.shifts.insert(1, shiftList({{"11:00", "15:00"}}));
    platform.shifts.insert(2, shiftList({{"18:00", "23:00"}}));
    QDateTime now = kStart;
    StationCore core(platform, broker, settings, client, [&now] { return now; });
    core.setHostName(QStringLiteral("caixa1"));
    core.fastTick();
    fuzzCheck(core.isInitialised(), "the fake platform logs the station in");

    QByteArray input(reinterpret_cast<const char *>(data), int(size));
    // A closed station no longer handles anything: the input ends there.
    for (int events = 0; !input.isEmpty() && events < 200 && !core.isClosing(); ++events) {
        const QByteArray line = takeLine(&input);
        if (line.isEmpty())
            continue;
        const int kind = uchar(line.at(0)) & 7;
        const int amount = uchar(line.at(0)) >> 3;
        const QByteArray payload = line.mid(1);
        const int publishedBefore = broker.published.size();

        switch (kind) {
        case 0:
        case 1:
        case 2: {
            const bool foreign = messageNumber(splitMessage(messageText(payload)), 2) != kRestaurant;
            const ShopState before = shopState(core, platform);
            core.receivePayload(payload);
            core.fastTick();
            // The same second: nothing but the message could change the shop.
            if (foreign)
                fuzzCheck(shopState(core, platform) == before, "another restaurant's message changes nothing");
            break;
        }
        case 3:
            now = now.addSecs(amount);
            core.fastTick();
            break;
        case 4:
            now = now.addSecs(60 * amount);
            core.slowStep();
            core.fastTick();
            break;
        case 5:
            platform.failingStatusReads = amount % 4;
            platform.failingStatusWrites = amount % 4;
            core.fastTick();
            break;
        case 6:
            broker.receiving = (amount & 1) == 0;
            if (broker.receiving)
                ++broker.receptions;
            core.slowStep();
            break;
        default:
            for (int i = 0; i <= amount; ++i)
                core.receivePayload(payload);
            fuzzCheck(core.backlogSize() <= MessageBacklog::kDefaultCapacity, "the backlog keeps to its cap");
            core.fastTick();
            break;
        }
        checkPublished(broker, publishedBefore);
        fuzzCheck(core.shopStatus() == 0 || core.shopStatus() == 1, "the shop is open or closed");
        fuzzCheck(core.manualMode() == 0 || core.manualMode() == 1, "the mode is automatic or manual");
        fuzzCheck(core.restaurantId() == kRestaurant, "the restaurant stays the one logged in");
    }
    return 0;
}
