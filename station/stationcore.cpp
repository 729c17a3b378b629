#include "station/stationcore.h"

#include <QHostInfo>
#include <QJsonArray>
#include <QJsonObject>

#include "platform/catalogue.h"
#include "platform/platformclient.h"
#include "settings/configfile.h"
#include "settings/stationsettings.h"
#include "station/stationconfig.h"
#include "station/stationlog.h"
#include "station/stationmessages.h"
#include "station/stationports.h"
#include "station/stationstate.h"

namespace {

constexpr int kOrderPollSeconds = 300;
const char kPlatformDomain[] = "zelpato.com.br";
const char kNewOrderStatus[] = "PEDIDO NOVO";

} // namespace

StationCore::StationCore(StationPlatform &platform, StationBroker &broker, Clock clock, QObject *parent)
    : QObject(parent)
    , m_platform(platform)
    , m_broker(broker)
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
        if (const int dropped = m_received.takeDroppedBeforeLogin())
            qCDebug(lcBroker) << "mensagens ignoradas antes do log-in:" << dropped;
        // Kept from the start of a log-in attempt on: what arrives while its
        // requests wait is newer than what they read. A failed attempt drops
        // it again.
        m_received.setAccepting(true);
        m_initialised = initZelpato();
        m_received.setAccepting(m_initialised);
        return false;
    }
    if (const int dropped = m_received.takeDroppedOverCapacity())
        qCWarning(lcBroker) << "fila de mensagens cheia; descartadas as mais antigas:" << dropped;

    m_tickTime = now();
    if (isDue(60))
        enviarMsg(instanciaMessage(m_idPizzaria, m_hostName, m_startStampMs));

    newOrderStep();

    // Everything that arrived since the last tick, oldest first. A message
    // may close the station; the rest are then of no interest.
    const QStringList messages = m_received.takeAll();
    for (const QString &message : messages) {
        if (!processMessage(message))
            break;
    }
    return true;
}

void StationCore::slowStep()
{
    if (!m_initialised)
        return;
    connectivityStep();
    if (m_refreshPending && !m_platform.isBusy()) {
        atualizarlista();
        if (!m_buttonsReleased) {
            m_buttonsReleased = true;
            emit buttonsReleased();
        }
    }
    VerificaPeriodoAbertura();
}

// ---- Broker messages ----------------------------------------------------------------

void StationCore::receivePayload(const QByteArray &payload)
{
    const int end = payload.indexOf('\0');
    const QString text = QString::fromUtf8(end < 0 ? payload : payload.left(end));
    qCDebug(lcBroker) << " [x] recebida " << text;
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
    const QStringList fields = text.split(QLatin1Char(':'));
    const MessageEffects effects = interpretMessage(fields, {m_idPizzaria, m_hostName, m_startStampMs});

    switch (effects.command) {
    case MessageEffects::StatusSite:
        m_shopStatus = effects.shopStatus;
        if (effects.manualMode != 0)
            chooseManualMode(false);
        else
            chooseAutomaticMode(false);
        m_publishedStatus = -1;
        m_espera = effects.espera;
        break;
    case MessageEffects::CloseLoja:
        AtualizaStatus(m_idPizzaria, 0);
        keepOpen = false;
        break;
    case MessageEffects::OrderSettled:
        m_refreshPending = true;
        m_newOrders = false;
        break;
    case MessageEffects::NewOrder:
        qCDebug(lcBroker) << "atualizarlista ";
        m_nextOrderCheck = now().addSecs(kOrderPollSeconds);
        m_newOrders = true;
        m_refreshPending = true;
        break;
    case MessageEffects::Instance:
        qCDebug(lcBroker) << "checando instancia do programa " << text;
        keepOpen = !effects.closeDuplicate;
        break;
    case MessageEffects::None:
        break;
    }

    if (effects.announcesOrder) {
        StationState &state = stationState();
        state.lastMessageOrder = effects.announcedOrder;
        state.orderAnnouncements.announce(effects.announcedOrder, QDateTime::currentMSecsSinceEpoch());
        qCDebug(lcBroker) << state.lastMessageOrder;
    }
    emit messageProcessed(text);
    if (!keepOpen)
        emit closeRequested();
    return keepOpen;
}

// ---- Log-in ------------------------------------------------------------------------

bool StationCore::LerConf()
{
    return loadStationSettings(QString::fromLatin1(kConfigFileName));
}

int StationCore::LerIDZelpatoApi(const QString &user, const QString &pass)
{
    const QJsonObject reply = m_platform.logIn(user, passwordDigest(pass)).object();
    RestaurantInfo &info = platformClient().restaurant;
    info.nome = reply.value(QStringLiteral("nome_da_pizzaria")).toString();
    info.endereco = reply.value(QStringLiteral("endereco")).toString();
    info.bairro = reply.value(QStringLiteral("bairro")).toString();
    info.cidade = reply.value(QStringLiteral("cidade")).toString();
    info.fone1 = reply.value(QStringLiteral("fone1")).toString();
    info.cnpj = reply.value(QStringLiteral("cnpj")).toString();
    return reply.value(QStringLiteral("id_pizzaria")).toInt();
}

bool StationCore::startAPI()
{
    qCDebug(lcStation) << "Zelpato API init";
    const StationSettings &settings = stationSettings();
    m_idPizzaria = LerIDZelpatoApi(settings.user, settings.pass);
    if (m_idPizzaria != 0) {
        stationState().loginText = QStringLiteral("Usuário logado!");
        // A new log-in may be another restaurant: its shifts are read anew.
        m_shiftDays = ShiftDays();
        readShifts(now());
        defineTurnoZPjson(m_diario);
        m_loggedIn = true;
        return true;
    }
    stationState().loginText = QStringLiteral("Nome de usuário ou senha incorretos!!!");
    m_loggedIn = false;
    return false;
}

bool StationCore::initZelpato()
{
    stationState().domainText = QString::fromLatin1(kPlatformDomain);
    if (!startAPI()) {
        qCInfo(lcStation) << "initZelpato nok";
        emit loginAttempted(false, true);
        return false;
    }
    qCDebug(lcStation) << m_diario;
    m_modeChoiceWarned = false;
    m_modeChoicePending = !publishModeChoice(now());
    qCInfo(lcStation) << "initZelpato ok";
    emit loginAttempted(true, true);
    return true;
}

bool StationCore::publishModeChoice(const QDateTime &current)
{
    // The choice goes to every station of the restaurant with the shop's
    // status and waiting time, and each of them adopts it: zeros from a
    // failed status read would close the shop everywhere, and an empty list
    // from a failed shift read would put every station in manual mode.
    if (shiftsNeedRead(m_shiftDays, current))
        readShifts(current);
    StatusRecord record;
    const bool known = m_shiftDays.todayRead && readStatusRecord(m_platform.readStatus(m_idPizzaria), &record);
    if (!known) {
        if (!m_modeChoiceWarned)
            qCWarning(lcShop) << "status da loja ou turnos de hoje não lidos; nada publicado até a leitura funcionar";
        m_modeChoiceWarned = true;
        return false;
    }
    defineTurnoZPjson(m_diario);
    m_espera = record.espera;
    m_takeoff = record.takeoff;
    m_shopStatus = record.status;
    if (m_diario.array().isEmpty()) {
        m_automaticAvailable = false;
        chooseManualMode(true);
    } else {
        chooseAutomaticMode(true);
    }
    return true;
}

// ---- Shop status -------------------------------------------------------------------

QJsonDocument StationCore::LerZPDiarioApi(int id, int dia)
{
    return m_platform.readShifts(id, dia);
}

bool StationCore::AtualizaStatus(int id, int status)
{
    return m_platform.writeStatus(id, status);
}

bool StationCore::AtualizaEspera(int id, int tempo)
{
    return m_platform.writeWait(id, tempo);
}

bool StationCore::AtualizaTakeOff(int id, int tempo)
{
    return m_platform.writeTakeOff(id, tempo);
}

QString StationCore::LerTokenTelegram(int id)
{
    return m_platform.readTelegramToken(id);
}

void StationCore::publishShopStatus()
{
    enviarMsg(statusSiteMessage(m_idPizzaria, m_shopStatus, m_manualMode, m_espera));
}

void StationCore::chooseAutomaticMode(bool publish)
{
    m_manualMode = 0;
    if (publish)
        publishShopStatus();
}

void StationCore::chooseManualMode(bool publish)
{
    m_manualMode = 1;
    if (publish)
        publishShopStatus();
}

bool StationCore::toggleShopStatus()
{
    if (m_manualMode == 0)
        return false;
    m_shopStatus ^= 1;
    publishShopStatus();
    return true;
}

void StationCore::readShifts(const QDateTime &current)
{
    refreshShiftDays(&m_shiftDays, current, [this](int dia) { return LerZPDiarioApi(m_idPizzaria, dia); });
    m_diario = m_shiftDays.today;
    // A day without shifts disabled automatic mode; a later read (the next
    // day's, or a new log-in's) that finds shifts brings it back.
    if (m_shiftDays.todayRead && !m_diario.array().isEmpty())
        m_automaticAvailable = true;
}

void StationCore::VerificaPeriodoAbertura()
{
    if (m_platform.isBusy())
        return;
    const QDateTime current = now();
    if (m_modeChoicePending) {
        // Nothing is written or decided while the shop's status or today's
        // shifts are unknown.
        m_modeChoicePending = !publishModeChoice(current);
        m_tickTime = current;
        return;
    }
    // A station running past midnight reads the new day's shifts (and keeps
    // yesterday's, whose late shift may still be open).
    if (shiftsNeedRead(m_shiftDays, current))
        readShifts(current);

    if (m_shopStatus != m_publishedStatus) {
        AtualizaStatus(m_idPizzaria, m_shopStatus);
        m_shopState = m_platform.readStatus(m_idPizzaria);
        StatusRecord record;
        if (readStatusRecord(m_shopState, &record)) {
            m_espera = record.espera;
            m_takeoff = record.takeoff;
            m_shopStatus = record.status;
            m_publishedStatus = m_shopStatus;
        } else {
            // Nothing was read: keep what the station had and write again at
            // the next step instead of taking a failure for "closed".
            qCWarning(lcShop) << "leitura do status falhou; nova tentativa no próximo ciclo";
            m_publishedStatus = -1;
        }
    }

    const ShopDecision decision = decideShopStatus(m_manualMode != 0, m_shopStatus, m_shiftText, m_shiftDays, current);
    m_shopStatus = decision.shopStatus;
    m_shiftText = decision.shiftText;
    if (decision.inShift) {
        m_shiftOpen = decision.window.open;
        m_shiftClose = decision.window.close;
    }
    m_tickTime = current;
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
    if (takeAway)
        AtualizaTakeOff(m_idPizzaria, minutes);
    else
        AtualizaEspera(m_idPizzaria, minutes);
    m_shopState = m_platform.readStatus(m_idPizzaria);
    StatusRecord record;
    if (readStatusRecord(m_shopState, &record)) {
        m_espera = record.espera;
        m_takeoff = record.takeoff;
        m_shopStatus = record.status;
        publishShopStatus();
    } else {
        // Values that were never read are not sent to the other stations.
        qCWarning(lcShop) << "leitura do status falhou; tempo não publicado";
    }
}

void StationCore::requestCloseAll()
{
    enviarMsg(closeLojaMessage(m_idPizzaria));
}

void StationCore::closeShop()
{
    AtualizaStatus(m_idPizzaria, 0);
}

// ---- Orders and alarm ----------------------------------------------------------------

QJsonDocument StationCore::LerUltimosPedidos(int id)
{
    const QDateTime current = QDateTime::currentDateTime();
    return m_platform.readOrderList(id, current.addSecs(-24 * 3600).toSecsSinceEpoch(),
                                    current.addSecs(2 * 3600).toSecsSinceEpoch());
}

void StationCore::atualizarlista()
{
    const QJsonDocument list = LerUltimosPedidos(m_idPizzaria);
    if (!list.isArray()) {
        // A failed read is not an empty list: the operator keeps seeing the
        // orders the station had (and their ages), and it reads again at
        // the next step.
        qCWarning(lcStation) << "leitura da lista de pedidos falhou; nova tentativa no próximo ciclo";
        m_refreshPending = true;
        return;
    }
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
}

bool StationCore::checkNewOrder(int id)
{
    return m_platform.checkOpenOrders(id).object().value(QStringLiteral("neworders")).toBool();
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
        emit balloon(QStringLiteral("Pedido aguardando"),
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
    if (current >= m_nextOrderCheck && !m_platform.isBusy()) {
        m_nextOrderCheck = current.addSecs(kOrderPollSeconds);
        if (checkNewOrder(m_idPizzaria)) {
            m_refreshPending = true;
            m_newOrders = false;
        }
    }
}

// ---- Connectivity --------------------------------------------------------------------

bool StationCore::checkInternet()
{
    return m_platform.probeInternet();
}

void StationCore::connectivityStep()
{
    StationState &state = stationState();
    state.internetOk = checkInternet();
    if (state.internetOk) {
        m_internet = Internet::Reachable;
        if (m_internetLost) {
            m_internetLost = false;
            qCDebug(lcStation) << "vai atualizar lista de pedidos";
            m_refreshPending = true;
        }
    } else {
        m_internet = Internet::Unreachable;
        m_internetLost = true;
        if (isDue(15))
            emit balloon(QStringLiteral("Internet"), QStringLiteral("Erro de Internet"));
    }

    if (m_broker.isReceiving()) {
        m_reception = Reception::Receiving;
        if (m_brokerLost) {
            m_refreshPending = true;
            m_brokerLost = false;
        }
        return;
    }
    m_reception = Reception::Lost;
    if (isDue(15))
        emit balloon(QStringLiteral("Mensagem"), QStringLiteral("Erro no Broker para recepção de pedidos"));
    m_broker.restartReceiving();
    m_brokerLost = true;
}
