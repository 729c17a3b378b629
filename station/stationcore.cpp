#include "station/stationcore.h"

#include <QHostInfo>
#include <QJsonArray>
#include <QJsonObject>

#include "platform/catalogue.h"
#include "platform/platformclient.h"
#include "platform/replysummary.h"
#include "settings/configfile.h"
#include "settings/stationsettings.h"
#include "station/stationconfig.h"
#include "station/stationlog.h"
#include "station/stationmessages.h"
#include "station/stationports.h"

namespace {

constexpr int kOrderPollSeconds = 300;
const char kPlatformDomain[] = "zelpato.com.br";
const char kNewOrderStatus[] = "PEDIDO NOVO";

} // namespace

StationCore::StationCore(StationPlatform &platform, StationBroker &broker, StationSettings &settings,
                         PlatformClient &client, Clock clock, QObject *parent)
    : QObject(parent)
    , m_platform(platform)
    , m_broker(broker)
    , m_settings(settings)
    , m_client(client)
    , m_clock(std::move(clock))
    , m_hostName(QHostInfo::localHostName())
{
    const QDateTime start = now();
    m_tickTime = start;
    m_startStampMs = start.toMSecsSinceEpoch();
    m_nextOrderCheck = start.addSecs(kOrderPollSeconds);
}

QDateTime StationCore::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

bool StationCore::takeAnnouncement(int order)
{
    return m_announcements.take(order, now().toMSecsSinceEpoch());
}

bool StationCore::isPlatformBusy() const
{
    return m_platform.isBusy();
}

bool StationCore::isDue(int everySeconds) const
{
    return m_tickTime.time().second() % everySeconds == 0;
}

// ---- Cadences ---------------------------------------------------------------------

bool StationCore::fastTick()
{
    if (!m_initialised) {
        if (!m_loginInFlight)
            initZelpato();
        return false;
    }
    if (const int dropped = m_received.takeDroppedOverCapacity())
        qCWarning(lcBroker) << "fila de mensagens cheia; descartadas as mais antigas:" << dropped;

    m_tickTime = now();
    if (isDue(60)) {
        const QString heartbeat = instanciaMessage(m_idPizzaria, m_hostName, m_startStampMs);
        enviarMsg(heartbeat);
        // Every station hears its own heartbeat back through the exchange.
        m_echoAwaited = m_broker.isReceiving() ? heartbeat : QString();
        m_echoSentAt = m_tickTime;
    }
    heartbeatEchoStep();

    if (m_reloginWanted && !m_loginInFlight && m_tickTime >= m_nextLoginAttempt)
        sendLogIn(false);
    if (m_closing && !m_closeInFlight && m_tickTime >= m_nextCloseAttempt)
        attemptClose();

    newOrderStep();

    // Everything that arrived since the last tick, oldest first. A flood
    // (the backlog holds up to 100,000) is applied in turns queued one behind
    // the other, so the window's timers and input wait for one turn at a
    // time, not for the whole of it.
    m_received.markDue();
    processDueMessages();
    return true;
}

void StationCore::processDueMessages()
{
    const QStringList messages = m_received.takeDue(kMessagesPerTurn);
    for (const QString &message : messages) {
        // A message may close the station; the rest are then of no interest.
        if (!processMessage(message)) {
            m_received.takeDue(m_received.dueCount());
            return;
        }
    }
    if (m_received.dueCount() > 0 && !m_dueTurnQueued) {
        m_dueTurnQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
            m_dueTurnQueued = false;
            processDueMessages();
            },
            Qt::QueuedConnection);
    }
}

void StationCore::slowStep()
{
    if (!m_initialised)
        return;
    connectivityStep();
    if (m_refreshPending && m_listReadsOut == 0)
        atualizarlista();
    VerificaPeriodoAbertura();
}

// ---- Broker messages ----------------------------------------------------------------

void StationCore::receivePayload(const QByteArray &payload)
{
    const QString text = messageText(payload);
    qCDebug(lcBroker) << " [x] recebida " << text;
    // At once, not at the next tick: a state the station still holds to
    // send is already out of date now.
    if (!stateMessageKey(text).isEmpty())
        m_broker.supersede(text);
    m_received.add(text);
    emit messageStored(text);
}

void StationCore::enviarMsg(const QString &msg)
{
    m_broker.publish(msg);
}

bool StationCore::processMessage(const QString &text)
{
    bool keepOpen = true;
    qCDebug(lcBroker) << text;
    const QStringList fields = splitMessage(text);
    const MessageEffects effects = interpretMessage(fields, {m_idPizzaria, m_hostName, m_startStampMs});

    switch (effects.command) {
    case MessageEffects::StatusSite:
        setShopStatus(effects.shopStatus);
        statusWished();
        if (effects.manualMode != 0)
            chooseManualMode(false);
        else
            chooseAutomaticMode(false);
        m_publishedStatus = -1;
        m_espera = effects.espera;
        break;
    case MessageEffects::CloseLoja:
        // The station ends once the platform has taken the close.
        closeShopAndEnd();
        keepOpen = !m_ending;
        break;
    case MessageEffects::OrderSettled:
        listIsStale();
        m_newOrders = false;
        break;
    case MessageEffects::NewOrder:
        qCDebug(lcBroker) << "atualizarlista ";
        m_nextOrderCheck = now().addSecs(kOrderPollSeconds);
        m_newOrders = true;
        m_announcedDuringDialog = true;
        listIsStale();
        // Read at once, not at the next step: the new row is then on screen
        // one read after the announcement, even beside a read already out.
        if (m_initialised)
            atualizarlista();
        break;
    case MessageEffects::Instance:
        qCDebug(lcBroker) << "checando instancia do programa " << text;
        if (text == m_echoAwaited)
            m_echoAwaited.clear();
        keepOpen = !effects.closeDuplicate;
        break;
    case MessageEffects::None:
        break;
    }

    if (effects.announcesOrder) {
        m_lastMessageOrder = effects.announcedOrder;
        m_announcements.announce(effects.announcedOrder, now().toMSecsSinceEpoch());
        qCDebug(lcBroker) << m_lastMessageOrder;
    }
    emit messageProcessed(text);
    if (!keepOpen && !m_ending)
        emit closeRequested();
    return keepOpen;
}

// ---- Log-in ------------------------------------------------------------------------

bool StationCore::LerConf()
{
    return loadStationSettings(QString::fromLatin1(kConfigFileName), m_settings, m_client);
}

void StationCore::initZelpato()
{
    if (const int dropped = m_received.takeDroppedBeforeLogin())
        qCDebug(lcBroker) << "mensagens ignoradas antes do log-in:" << dropped;
    m_domainText = QString::fromLatin1(kPlatformDomain);
    // Kept from the start of a log-in attempt on: what arrives while its
    // requests wait is newer than what they read. A failed attempt drops
    // it again.
    m_received.setAccepting(true);
    sendLogIn(true);
}

void StationCore::startAPI()
{
    if (!m_initialised)
        return; // the start-up log-in is still trying, with the new settings
    m_reloginWanted = true;
    m_nextLoginAttempt = now();
    if (!m_loginInFlight)
        sendLogIn(false);
}

void StationCore::sendLogIn(bool startUp)
{
    qCDebug(lcStation) << "Zelpato API init";
    m_loginInFlight = true;
    m_platform.getMerchantId(m_settings.user, passwordDigest(m_settings.pass),
                             [this, startUp](const QJsonDocument &reply) { logInAnswered(reply, startUp); });
}

void StationCore::logInAnswered(const QJsonDocument &reply, bool startUp)
{
    const QJsonObject object = reply.object();
    const int id = object.value(QStringLiteral("id_pizzaria")).toInt();
    if (id == 0) {
        m_loginInFlight = false;
        // Only the platform's own refusal is a wrong password; a request
        // that failed says nothing about it.
        if (startUp || reply.isObject()) {
            m_loginText = QStringLiteral("Nome de usuário ou senha incorretos!!!");
            m_loginRefused = true;
        }
        if (startUp) {
            m_loggedIn = false;
            m_received.setAccepting(false);
            qCInfo(lcStation) << "initZelpato nok";
        } else {
            qCWarning(lcStation) << "novo log-in falhou; o anterior continua valendo, nova tentativa em"
                                 << kLoginRetrySeconds << "s";
            m_nextLoginAttempt = now().addSecs(kLoginRetrySeconds);
        }
        emit loginAttempted(false, startUp);
        return;
    }

    RestaurantInfo &info = m_client.restaurant;
    info.nome = object.value(QStringLiteral("nome_da_pizzaria")).toString();
    info.endereco = object.value(QStringLiteral("endereco")).toString();
    info.bairro = object.value(QStringLiteral("bairro")).toString();
    info.cidade = object.value(QStringLiteral("cidade")).toString();
    info.fone1 = object.value(QStringLiteral("fone1")).toString();
    info.cnpj = object.value(QStringLiteral("cnpj")).toString();
    m_loginText = QStringLiteral("Usuário logado!");
    m_loginRefused = false;
    // Another restaurant's shifts are read anew; the same restaurant's are
    // read again but kept while a read fails.
    if (id != m_idPizzaria)
        m_shiftDays = ShiftDays();
    m_idPizzaria = id;
    m_loggedIn = true;
    m_broker.followRestaurant(id);

    readShifts(now(), true, [this, startUp] {
        defineTurnoZPjson(m_diario);
        if (!startUp) {
            m_loginInFlight = false;
            m_reloginWanted = false;
            emit loginAttempted(true, false);
            return;
        }
        m_modeChoiceWarned = false;
        publishModeChoice(now(), [this](bool published) {
            qCDebug(lcStation).noquote() << replySummary(m_diario);
            m_modeChoicePending = !published;
            m_initialised = true;
            m_loginInFlight = false;
            qCInfo(lcStation) << "initZelpato ok";
            emit loginAttempted(true, true);
        });
    });
}

void StationCore::publishModeChoice(const QDateTime &current, std::function<void(bool)> done)
{
    // The choice goes to every station of the restaurant with the shop's
    // status and waiting time, and each of them adopts it: zeros from a
    // failed status read would close the shop everywhere, and an empty list
    // from a failed shift read would put every station in manual mode.
    auto afterShifts = [this, done = std::move(done)] {
        auto notKnown = [this, done] {
            if (!m_modeChoiceWarned)
                qCWarning(lcShop)
                    << "status da loja ou turnos de hoje não lidos; nada publicado até a leitura funcionar";
            m_modeChoiceWarned = true;
            done(false);
        };
        if (!m_shiftDays.todayRead) {
            notKnown();
            return;
        }
        m_platform.getMerchantStatus(m_idPizzaria, [this, done, notKnown](const QJsonDocument &reply) {
            StatusRecord record;
            if (!readStatusRecord(reply, &record)) {
                notKnown();
                return;
            }
            defineTurnoZPjson(m_diario);
            setShopStatus(record.status);
            adoptStatusRecord(record);
            if (m_diario.array().isEmpty()) {
                m_automaticAvailable = false;
                chooseManualMode(true);
            } else {
                chooseAutomaticMode(true);
            }
            done(true);
        });
    };
    if (shiftsNeedRead(m_shiftDays, current))
        readShifts(current, false, std::move(afterShifts));
    else
        afterShifts();
}

// ---- Shop status -------------------------------------------------------------------

void StationCore::setShopStatus(int status)
{
    if (status != m_shopStatus)
        statusWished();
    m_shopStatus = status;
}

void StationCore::adoptStatusRecord(const StatusRecord &record, bool keepStatus)
{
    m_espera = record.espera;
    m_takeoff = record.takeoff;
    if (!keepStatus)
        m_shopStatus = record.status;
}

void StationCore::publishShopStatus()
{
    enviarMsg(statusSiteMessage(m_idPizzaria, m_shopStatus, m_manualMode, m_espera));
}

void StationCore::chooseAutomaticMode(bool publish)
{
    if (publish && !m_loggedIn)
        return; // nothing is written or sent for a restaurant not known yet
    if (m_manualMode != 0)
        statusWished();
    m_manualMode = 0;
    if (publish)
        publishShopStatus();
}

void StationCore::chooseManualMode(bool publish)
{
    if (publish && !m_loggedIn)
        return;
    if (m_manualMode != 1)
        statusWished();
    m_manualMode = 1;
    if (publish)
        publishShopStatus();
}

bool StationCore::toggleShopStatus()
{
    if (m_manualMode == 0 || !m_initialised)
        return false;
    setShopStatus(m_shopStatus ^ 1);
    publishShopStatus();
    return true;
}

void StationCore::readShifts(const QDateTime &current, bool again, std::function<void()> then)
{
    rollShiftDays(&m_shiftDays, current.date());
    const QDate date = m_shiftDays.day;
    const bool readToday = again || !m_shiftDays.todayRead;
    const bool readYesterday = again || !m_shiftDays.yesterdayRead;
    auto finish = [this, then = std::move(then)] {
        m_diario = m_shiftDays.today;
        // A day without shifts disabled automatic mode; a later read (the
        // next day's, or a new log-in's) that finds shifts brings it back.
        if (m_shiftDays.todayRead && !m_diario.array().isEmpty())
            m_automaticAvailable = true;
        then();
    };
    auto yesterday = [this, date, readYesterday, finish] {
        if (readYesterday)
            readShiftDay(shiftDayNumber(date.addDays(-1)), false, finish);
        else
            finish();
    };
    if (readToday)
        readShiftDay(shiftDayNumber(date), true, yesterday);
    else
        yesterday();
}

void StationCore::readShiftDay(int dayNumber, bool today, std::function<void()> then)
{
    const QDate day = m_shiftDays.day;
    m_platform.readDailyShifts(m_idPizzaria, dayNumber, [this, day, today, then](const QJsonDocument &reply) {
        // A failed read keeps the list the station had; an answer for a day
        // that is over by now is of no use.
        if (!reply.isNull() && m_shiftDays.day == day) {
            (today ? m_shiftDays.today : m_shiftDays.yesterday) = reply;
            (today ? m_shiftDays.todayRead : m_shiftDays.yesterdayRead) = true;
        }
        then();
    });
}

void StationCore::VerificaPeriodoAbertura()
{
    // One status step at a time; a close in progress decides alone, and a
    // station that is ending writes nothing more.
    if (m_statusInFlight || m_closing || m_ending)
        return;
    const QDateTime current = now();
    m_tickTime = current;
    if (m_modeChoicePending) {
        // Nothing is written or decided while the shop's status or today's
        // shifts are unknown.
        m_statusInFlight = true;
        publishModeChoice(current, [this](bool published) {
            m_modeChoicePending = !published;
            m_statusInFlight = false;
        });
        return;
    }
    // A station running past midnight reads the new day's shifts (and keeps
    // yesterday's, whose late shift may still be open).
    if (shiftsNeedRead(m_shiftDays, current)) {
        m_statusInFlight = true;
        readShifts(current, false, [this] {
            m_statusInFlight = false;
            statusStep();
        });
        return;
    }
    statusStep();
}

void StationCore::statusStep()
{
    if (m_shopStatus != m_publishedStatus && !m_closing)
        writeShopStatus();

    const QDateTime current = now();
    const ShopDecision decision = decideShopStatus(m_manualMode != 0, m_shopStatus, m_shiftText, m_shiftDays, current);
    setShopStatus(decision.shopStatus);
    m_shiftText = decision.shiftText;
    if (decision.inShift) {
        m_shiftOpen = decision.window.open;
        m_shiftClose = decision.window.close;
    }
    m_tickTime = current;
}

void StationCore::writeShopStatus()
{
    m_statusInFlight = true;
    const quint64 generation = m_statusGeneration;
    m_platform.updateStatus(m_idPizzaria, m_shopStatus, [this, generation](bool written) {
        if (written)
            m_closeFailed = false;
        m_platform.getMerchantStatus(m_idPizzaria, [this, generation](const QJsonDocument &reply) {
            m_statusInFlight = false;
            if (m_ending)
                return;
            m_shopState = reply;
            StatusRecord record;
            if (!readStatusRecord(reply, &record)) {
                // Nothing was read: keep what the station had and write again
                // at the next step instead of taking a failure for "closed".
                qCWarning(lcShop) << "leitura do status falhou; nova tentativa no próximo ciclo";
                m_publishedStatus = -1;
                return;
            }
            if (generation != m_statusGeneration) {
                // A message or a click wished something newer while the
                // write was out: that wish is written at the next step.
                qCDebug(lcShop) << "status mudou durante a gravação; nova gravação no próximo ciclo";
                m_publishedStatus = -1;
                return;
            }
            adoptStatusRecord(record);
            m_publishedStatus = m_shopStatus;
        });
    });
}

bool StationCore::checkShift(const QJsonDocument &diario)
{
    m_tickTime = now();
    ShiftWindow window;
    const QJsonDocument yesterday = diario == m_shiftDays.today ? m_shiftDays.yesterday : QJsonDocument();
    if (!::checkShift(diario, yesterday, m_tickTime, &window))
        return false;
    m_shiftOpen = window.open;
    m_shiftClose = window.close;
    return true;
}

void StationCore::defineTurnoZPjson(const QJsonDocument &diario)
{
    m_tickTime = now();
    const ShiftWindow window = ::defineTurnoZPjson(diario, m_tickTime);
    m_shiftOpen = window.open;
    m_shiftClose = window.close;
}

void StationCore::changeTime(bool takeAway, int minutes)
{
    if (!m_initialised) {
        emit timeChanged();
        return;
    }
    const quint64 generation = m_statusGeneration;
    auto readBack = [this, generation](bool) {
        m_platform.getMerchantStatus(m_idPizzaria, [this, generation](const QJsonDocument &reply) {
            m_shopState = reply;
            StatusRecord record;
            if (readStatusRecord(reply, &record)) {
                // A status wished while the write was out stays.
                adoptStatusRecord(record, generation != m_statusGeneration);
                publishShopStatus();
            } else {
                // Values that were never read are not sent to the other stations.
                qCWarning(lcShop) << "leitura do status falhou; tempo não publicado";
            }
            emit timeChanged();
        });
    };
    if (takeAway)
        m_platform.updateTakeOff(m_idPizzaria, minutes, readBack);
    else
        m_platform.updateWait(m_idPizzaria, minutes, readBack);
}

void StationCore::requestCloseAll()
{
    if (!m_initialised)
        return;
    enviarMsg(closeLojaMessage(m_idPizzaria));
}

void StationCore::closeShop()
{
    if (!m_loggedIn)
        return;
    setShopStatus(0);
    m_platform.updateStatus(m_idPizzaria, 0, [](bool written) {
        if (!written)
            qCWarning(lcShop) << "fechamento da loja não gravado";
    });
}

void StationCore::closeShopAndEnd()
{
    if (m_closing || m_ending)
        return;
    m_closing = true;
    m_closeFailed = false;
    statusWished();
    m_shopStatus = 0;
    m_closeDeadline = now().addSecs(kCloseRetryLimitSeconds);
    emit closingStarted();
    attemptClose();
}

void StationCore::attemptClose()
{
    m_closeInFlight = true;
    m_platform.updateStatus(m_idPizzaria, 0, [this](bool written) {
        m_closeInFlight = false;
        if (written) {
            m_closing = false;
            m_ending = true;
            m_publishedStatus = 0;
            emit closeRequested();
            return;
        }
        if (now() >= m_closeDeadline) {
            // Ending now would leave the shop open with nobody to hear its
            // orders: the station stays, and says so.
            qCWarning(lcShop) << "a loja não pôde ser fechada no site; o programa continua aberto";
            m_closing = false;
            m_closeFailed = true;
            m_publishedStatus = -1;
            emit closeFailed();
            return;
        }
        qCWarning(lcShop) << "fechamento da loja falhou; nova tentativa em" << kCloseRetrySeconds << "s";
        m_nextCloseAttempt = now().addSecs(kCloseRetrySeconds);
    });
}

// ---- Orders and alarm ----------------------------------------------------------------

void StationCore::listIsStale()
{
    m_refreshPending = true;
    ++m_listGeneration;
}

void StationCore::requestListReload()
{
    listIsStale();
}

void StationCore::forgetAnnouncement(int order)
{
    m_announcements.take(order, now().toMSecsSinceEpoch());
    if (m_lastMessageOrder == order)
        m_lastMessageOrder = 0;
}

void StationCore::orderDialogClosed(const QString &order, bool newOrders)
{
    forgetAnnouncement(order.toInt());
    m_newOrders = newOrders || m_announcedDuringDialog || hasNewOrderOtherThan(m_openOrders, order);
    m_announcedDuringDialog = false;
}

void StationCore::atualizarlista()
{
    // A read out that was sent after the last change covers this one. A read
    // sent before it does not: a new one goes beside it, and the older
    // answer is dropped when it comes.
    if (m_listReadsOut > 0 && m_newestListRead == m_listGeneration)
        return;
    ++m_listReadsOut;
    const quint64 generation = m_listGeneration;
    m_newestListRead = generation;
    const QDateTime current = now();
    m_platform.readOrderList(m_idPizzaria, current.addSecs(-24 * 3600).toSecsSinceEpoch(),
                             current.addSecs(2 * 3600).toSecsSinceEpoch(),
                             [this, generation](const QJsonDocument &list) {
        --m_listReadsOut;
        if (!m_buttonsReleased) {
            m_buttonsReleased = true;
            emit buttonsReleased();
        }
        // A newer read was applied already.
        if (generation < m_appliedListGeneration)
            return;
        const bool newerReadOut = m_listReadsOut > 0 && m_newestListRead > generation;
        if (!list.isArray()) {
            // A failed read is not an empty list: the operator keeps seeing
            // the orders the station had (and their ages), and it reads
            // again at the next step.
            qCWarning(lcStation) << "leitura da lista de pedidos falhou; nova tentativa no próximo ciclo";
            if (!newerReadOut)
                m_refreshPending = true;
            return;
        }
        if (generation != m_listGeneration) {
            // An order was announced or settled after this read went out:
            // its list would hide the one or bring back the other.
            if (newerReadOut && m_newestListRead == m_listGeneration)
                return;
            qCDebug(lcStation) << "lista de pedidos lida antes da última mensagem; lendo de novo";
            m_refreshPending = true;
            atualizarlista();
            return;
        }
        m_appliedListGeneration = generation;
        m_openOrders = list;
        m_refreshPending = false;
        updateFirstSeen(m_openOrders, now(), &m_firstSeenNew);
        emit orderListReloaded();
        // The first row whose status text is exactly "PEDIDO NOVO" (a JSON
        // string; anything else never shows as that text) sets the flag.
        const QJsonArray rows = m_openOrders.array();
        for (const QJsonValue &row : rows) {
            if (row.toObject().value(QStringLiteral("sts")).toString() == QLatin1String(kNewOrderStatus)) {
                m_newOrders = true;
                break;
            }
        }
    });
}

bool StationCore::isWaitingOrderLate() const
{
    return !m_waiting.number.isEmpty() && m_waiting.since.secsTo(m_tickTime) > kLateOrderMinutes * 60;
}

void StationCore::waitingOrderStep()
{
    m_waiting = m_newOrders ? oldestWaitingOrder(m_openOrders, m_firstSeenNew, m_tickTime) : WaitingOrder();
    if (isWaitingOrderLate() && m_lateAnnounced != m_waiting.number) {
        m_lateAnnounced = m_waiting.number;
        emit balloon(
            QStringLiteral("Pedido aguardando"),
            QStringLiteral("Pedido %1 aguardando há %2 min").arg(m_waiting.number).arg(m_waiting.minutes(m_tickTime)));
    }
}

void StationCore::newOrderStep()
{
    waitingOrderStep();
    if (m_newOrders) {
        m_reception = Reception::NewOrders;
        if (isDue(15)) {
            emit ringAlarm();
            emit balloon(QStringLiteral("Novo Pedido"), QStringLiteral("Novo pedido recebido!!!"));
        }
        return;
    }
    if (m_printAlarm) {
        if (isDue(15))
            emit ringAlarm();
    } else if (!m_alarmTest) {
        emit silenceAlarm();
    }
    const QDateTime current = now();
    if (current >= m_nextOrderCheck && !m_pollInFlight) {
        m_nextOrderCheck = current.addSecs(kOrderPollSeconds);
        m_pollInFlight = true;
        m_platform.checkOpenOrder(m_idPizzaria, [this](const QJsonDocument &reply) {
            m_pollInFlight = false;
            // The list read it asks for sets the alarm; an order announced
            // while the poll was out has set it already.
            if (reply.object().value(QStringLiteral("neworders")).toBool())
                listIsStale();
        });
    }
}

// ---- Connectivity --------------------------------------------------------------------

// A heartbeat that does not come back while the queue consumes means the
// chain is broken where the client cannot see it (the exchange deleted and
// declared again takes the binding with it): it is built again.
void StationCore::heartbeatEchoStep()
{
    if (m_echoAwaited.isEmpty() || m_echoSentAt.msecsTo(m_tickTime) < kHeartbeatEchoMs)
        return;
    if (m_broker.isReceiving()) {
        qCWarning(lcBroker).noquote() << QStringLiteral(
                                             "o batimento \"%1\" não voltou pelo broker em %2 s; recepção refeita")
                                             .arg(m_echoAwaited)
                                             .arg(kHeartbeatEchoMs / 1000);
        m_broker.rebuildReceiving();
    }
    m_echoAwaited.clear();
}

void StationCore::connectivityStep()
{
    if (!m_probeInFlight) {
        m_probeInFlight = true;
        m_platform.probeInternet([this](bool reachable) {
            m_probeInFlight = false;
            internetAnswered(reachable);
        });
    }

    if (m_broker.isReceiving()) {
        m_reception = Reception::Receiving;
        // Reception came back, on a new connection or on the same one after
        // its queue was lost: what was announced meanwhile is in the list.
        const int receptions = m_broker.receptionCount();
        if (m_brokerLost || (m_receptions >= 0 && receptions != m_receptions)) {
            listIsStale();
            m_brokerLost = false;
        }
        m_receptions = receptions;
        return;
    }
    m_reception = Reception::Lost;
    if (isDue(15))
        emit balloon(QStringLiteral("Mensagem"), QStringLiteral("Erro no Broker para recepção de pedidos"));
    m_broker.restartReceiving();
    m_brokerLost = true;
}

void StationCore::internetAnswered(bool reachable)
{
    if (reachable) {
        m_internet = Internet::Reachable;
        if (m_internetLost) {
            m_internetLost = false;
            qCDebug(lcStation) << "vai atualizar lista de pedidos";
            listIsStale();
        }
    } else {
        m_internet = Internet::Unreachable;
        m_internetLost = true;
        if (isDue(15))
            emit balloon(QStringLiteral("Internet"), QStringLiteral("Erro de Internet"));
    }
    emit connectivityKnown();
}
