/*
 * Runs a local-socket command server inside the station so end-to-end tests can drive and inspect
 * the GUI. installFromEnvironment creates it only when ZELPATO_TEST_CONTROL is set. Each connected
 * socket's lines go through execute, which finds widgets by object name and answers with "ok",
 * "error …" or compact JSON. Clicks that may open modal dialogs are scheduled on the event loop.
 * Queued Answers are fed to the question boxes and reason dialogs that follow by a 50 ms timer in
 * answerPending. The alarmStarted signal is recorded into ring times and a start count, which
 * "state" reports.
 */
#include "app/testcontrol.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QDateTime>
#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

#include "amqp/amqpclient.h"
#include "app/mainwindow.h"

namespace {

// Poll period of the answer timer while answers are queued; it stops once the queue is empty.
constexpr int kAnswerPollMs = 50;

// Labels reported under "labels" by the state command; a name with no matching QLabel is skipped,
// not reported empty.
const char *const kLabels[] = {
    "label_recepcao", "label_conexaoIinternet", "label_conexao",          "label_usuario",
    "label_api",      "label_alarme",           "label_funcionamento",    "label_nomeRest",
    "label_relogio",  "label_impressao",        "label_pedidoAguardando",
};

// "QLabel{ background-color: red }" -> "red"; "" when the style names none.
QString backgroundColour(const QString &styleSheet)
{
    // Captures the first run of letters, digits or '#' after "background-color:", so "#ff0000" and
    // "red" both come through whole.
    static const QRegularExpression colour(QStringLiteral("background-color:\\s*([A-Za-z#0-9]+)"));
    return colour.match(styleSheet).captured(1);
}

QJsonObject widgetJson(const QWidget *widget)
{
    // Every entry has colour and enabled. Text is added for labels and buttons, and "checked" only
    // for checkable buttons, so a plain button's entry has no "checked" key.
    QJsonObject entry {{QStringLiteral("colour"), backgroundColour(widget->styleSheet())},
                       {QStringLiteral("enabled"), widget->isEnabled()}};
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        entry.insert(QStringLiteral("text"), label->text());
    else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        entry.insert(QStringLiteral("text"), button->text());
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget); button && button->isCheckable())
        entry.insert(QStringLiteral("checked"), button->isChecked());
    return entry;
}

// Error replies start with "error ", which a client can tell apart from "ok" and from JSON
// replies.
QByteArray error(const QString &why)
{
    return QByteArray("error ") + why.toUtf8();
}

} // namespace

// Returns nullptr when the variable is empty, when there is no window, or when listening fails; in
// the last case the half-built control is deleted first.
TestControl *TestControl::installFromEnvironment(MainWindow *window)
{
    const QString path = qEnvironmentVariable("ZELPATO_TEST_CONTROL");
    if (path.isEmpty() || !window)
        return nullptr;
    // The control is a QObject child of the window, so it is destroyed with the window.
    auto *control = new TestControl(window, path);
    if (!control->listen()) {
        qWarning("test control: cannot listen on %s", qPrintable(path));
        delete control;
        return nullptr;
    }
    return control;
}

TestControl::TestControl(MainWindow *window, const QString &path)
    : QObject(window)
    , m_window(window)
    , m_path(path)
{
    // The timer is only started by approve and cancel, and it stops itself in answerPending when
    // nothing is left to answer.
    m_answerTimer.setInterval(kAnswerPollMs);
    connect(&m_answerTimer, &QTimer::timeout, this, &TestControl::answerPending);
    // A ring is every start of the sound in one due second: the ticks of that
    // second start it three or four times.
    connect(window, &MainWindow::alarmStarted, this, [this] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // A start more than 2000 ms after the last kept one begins a new ring. Starts at 0, 300
        // and 700 ms keep only 0; a start at 2800 ms adds a second entry.
        if (m_rings.isEmpty() || now - m_rings.last() > 2000)
            m_rings.append(now);
        // Only the latest kRingsKept ring times are kept; the oldest is dropped first.
        if (m_rings.size() > kRingsKept)
            m_rings.removeFirst();
        // Counts every alarmStarted signal, including the starts merged into one ring above.
        ++m_ringCount;
    });
}

bool TestControl::listen()
{
    // Clears a socket file left at the same path by an earlier process, without which listen can
    // fail with the address in use.
    QLocalServer::removeServer(m_path);
    m_server = new QLocalServer(this);
    connect(m_server, &QLocalServer::newConnection, this, &TestControl::acceptConnections);
    return m_server->listen(m_path);
}

void TestControl::acceptConnections()
{
    // Takes every pending connection, since one newConnection signal can stand for several.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // A partial line stays buffered in the socket until its newline arrives and canReadLine
        // turns true.
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readCommands(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TestControl::readCommands(QLocalSocket *socket)
{
    // A guard: a command may run a nested event loop in which the socket
    // goes away.
    const QPointer<QLocalSocket> alive(socket);
    while (alive && socket->canReadLine()) {
        // trimmed also drops a trailing "\r", so clients sending "\r\n" work the same.
        const QString line = QString::fromUtf8(socket->readLine()).trimmed();
        const QByteArray reply = execute(line);
        if (!alive)
            return;
        // Every reply is exactly one line; stateJson and modalJson produce compact JSON so no
        // newline appears inside.
        socket->write(reply + '\n');
        socket->flush();
    }
}

QByteArray TestControl::execute(const QString &line)
{
    // m_window is a QPointer, so this catches commands that arrive after the window has been
    // destroyed.
    if (!m_window)
        return error(QStringLiteral("no window"));
    // Splits at the first space only. "cancel   cliente desistiu" gives command "cancel" and
    // argument "cliente desistiu"; the rest keeps its inner spaces.
    const int space = line.indexOf(QLatin1Char(' '));
    const QString command = space < 0 ? line : line.left(space);
    const QString argument = space < 0 ? QString() : line.mid(space + 1).trimmed();

    if (command == QLatin1String("ping"))
        return "ok";
    if (command == QLatin1String("state"))
        return stateJson();
    if (command == QLatin1String("modal"))
        return modalJson();
    if (command == QLatin1String("click"))
        return clickLater(argument, m_window);
    if (command == QLatin1String("keypad"))
        return enterOnKeypad(argument);
    if (command == QLatin1String("dismiss")) {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return error(QStringLiteral("no message box"));
        // Picks the escape button, then the default button, then the first button. This closes the
        // box in the way least likely to confirm anything.
        QAbstractButton *button = box->escapeButton() ? box->escapeButton() : box->defaultButton();
        if (!button && !box->buttons().isEmpty())
            button = box->buttons().constFirst();
        if (!button)
            return error(QStringLiteral("message box without buttons"));
        // Clicked later, so the reply is written before the box's nested event loop ends.
        QTimer::singleShot(0, button, &QAbstractButton::click);
        return "ok";
    }
    if (command == QLatin1String("open")) {
        // Types the order number into the main window's field, then presses its button as the
        // operator would.
        auto *edit = m_window->findChild<QLineEdit *>(QStringLiteral("lineEdit_numpedido"));
        if (!edit)
            return error(QStringLiteral("no order field"));
        edit->setText(argument);
        return clickLater(QStringLiteral("pushButton_numpedido"), m_window);
    }

    // Looked up for every remaining command. Only the five dialog commands require it; any other
    // word still falls through to "unknown command".
    QWidget *dialog = orderDialog();
    if (command == QLatin1String("approve") || command == QLatin1String("cancel") || command == QLatin1String("deliver")
        || command == QLatin1String("print") || command == QLatin1String("close")) {
        if (!dialog)
            return error(QStringLiteral("no order dialog"));
    }
    if (command == QLatin1String("approve")) {
        // Queues "Sim" for the confirmation box that the approve button raises; the timer answers
        // it once that box is the active modal.
        m_answers.append({Answer::Question, QStringLiteral("Sim")});
        m_answerTimer.start();
        return clickLater(QStringLiteral("pushButton_aprovar"), dialog);
    }
    if (command == QLatin1String("cancel")) {
        m_answers.append({Answer::Question, QStringLiteral("Sim")});
        // Queued in order: first "Sim" for the question, then the reason for the "frase" dialog
        // that follows it.
        m_answers.append({Answer::Reason, argument});
        m_answerTimer.start();
        return clickLater(QStringLiteral("pushButton_cancelar"), dialog);
    }
    if (command == QLatin1String("deliver"))
        return clickLater(QStringLiteral("pushButton_entrega"), dialog);
    if (command == QLatin1String("close")) {
        // As the window's close button would: later, from the event loop.
        QTimer::singleShot(0, dialog, &QWidget::close);
        return "ok";
    }
    if (command == QLatin1String("print"))
        return clickLater(QStringLiteral("pushButton_imprimir"), dialog);
    return error(QStringLiteral("unknown command ") + command);
}

QByteArray TestControl::stateJson() const
{
    QJsonObject labels;
    for (const char *name : kLabels) {
        if (const auto *label = m_window->findChild<QLabel *>(QString::fromLatin1(name)))
            labels.insert(QString::fromLatin1(name), widgetJson(label));
    }
    QJsonObject buttons;
    for (const QAbstractButton *button : m_window->findChildren<QAbstractButton *>()) {
        // findChildren also reaches buttons inside dialogs parented to the window; the window()
        // check keeps only those whose top-level window is the main window.
        if (!button->objectName().isEmpty() && button->window() == m_window)
            buttons.insert(button->objectName(), widgetJson(button));
    }
    const auto *takeOff = m_window->findChild<QLCDNumber *>(QStringLiteral("lcdNumber_retirar"));
    const auto *wait = m_window->findChild<QLCDNumber *>(QStringLiteral("lcdNumber"));

    // esperaShown and takeoff are -1 when their LCD widget is absent, which distinguishes a
    // missing widget from a displayed 0.
    QJsonObject state {
        {QStringLiteral("initialised"), m_window->isInitialised()},
        {QStringLiteral("restaurant"), m_window->restaurantId()},
        {QStringLiteral("newOrders"), m_window->hasNewOrders()},
        {QStringLiteral("refreshPending"), m_window->isRefreshPending()},
        {QStringLiteral("shopStatus"), m_window->currentShopStatus()},
        {QStringLiteral("publishedStatus"), m_window->currentPublishedStatus()},
        {QStringLiteral("manualMode"), m_window->currentManualMode()},
        {QStringLiteral("espera"), m_window->currentEspera()},
        {QStringLiteral("esperaShown"), wait ? wait->intValue() : -1},
        {QStringLiteral("takeoff"), takeOff ? takeOff->intValue() : -1},
        {QStringLiteral("labels"), labels},
        {QStringLiteral("buttons"), buttons},
        {QStringLiteral("visible"), m_window->isVisible()},
        {QStringLiteral("rings"), m_ringCount},
        {QStringLiteral("receptions"), m_window->receptionCount()},
        {QStringLiteral("receiving"), m_window->isReceiving()},
        {QStringLiteral("brokerNode"), m_window->receiver()->connectedNode()},
    };
    QJsonArray rings;
    // Stored as doubles because JSON numbers are doubles; millisecond epoch times stay exact,
    // being far below 2^53.
    for (qint64 ms : m_rings)
        rings.append(double(ms));
    state.insert(QStringLiteral("ringTimes"), rings);
    QWidget *dialog = orderDialog();
    state.insert(QStringLiteral("orderDialog"), dialog != nullptr);
    if (dialog) {
        const auto *number = dialog->findChild<QLabel *>(QStringLiteral("label_numpedido"));
        // First run of digits in the order label: "Pedido 1234" gives 1234. A missing label or one
        // with no digits gives 0, since toInt of an empty capture is 0.
        static const QRegularExpression digits(QStringLiteral("(\\d+)"));
        state.insert(QStringLiteral("dialogOrder"), number ? digits.match(number->text()).captured(1).toInt() : 0);
    }
    if (const QWidget *modal = QApplication::activeModalWidget())
        state.insert(QStringLiteral("modal"), QString::fromLatin1(modal->metaObject()->className()));
    // The new orders on show, each with when the station first saw it new.
    QJsonObject seen;
    // Keys are order numbers as strings; values are milliseconds since the epoch.
    const QHash<QString, QDateTime> &newOrders = m_window->core().newOrdersSeen();
    for (auto it = newOrders.constBegin(); it != newOrders.constEnd(); ++it)
        seen.insert(it.key(), double(it.value().toMSecsSinceEpoch()));
    state.insert(QStringLiteral("newOrdersSeen"), seen);
    return QJsonDocument(state).toJson(QJsonDocument::Compact);
}

QByteArray TestControl::modalJson() const
{
    const QWidget *modal = QApplication::activeModalWidget();
    // With no modal up, the reply is an empty JSON object rather than an error.
    if (!modal)
        return "{}";
    QJsonObject entry {{QStringLiteral("class"), QString::fromLatin1(modal->metaObject()->className())},
                       {QStringLiteral("title"), modal->windowTitle()}};
    if (const auto *box = qobject_cast<const QMessageBox *>(modal))
        entry.insert(QStringLiteral("text"), box->text());
    return QJsonDocument(entry).toJson(QJsonDocument::Compact);
}

QByteArray TestControl::clickLater(const QString &objectName, QWidget *scope)
{
    // findChild searches recursively below scope; a null scope reports the same "no button" error
    // as a missing name.
    auto *button = scope ? scope->findChild<QAbstractButton *>(objectName) : nullptr;
    if (!button)
        return error(QStringLiteral("no button ") + objectName);
    // A disabled button is reported, not clicked, so a test sees why nothing happened.
    if (!button->isEnabled())
        return error(QStringLiteral("disabled ") + objectName);
    // Later, from the event loop: the click may open a modal dialog, whose
    // nested loop must not hold this command's answer back.
    QTimer::singleShot(0, button, &QAbstractButton::click);
    return "ok";
}

// Presses AC to clear, each character's key, then Enter. "12.5" becomes AC, 1, 2, Dot, 5, Enter.
QByteArray TestControl::enterOnKeypad(const QString &value)
{
    QWidget *keypad = QApplication::activeModalWidget();
    if (!keypad || !keypad->inherits("Keypad"))
        return error(QStringLiteral("no keypad"));
    QList<QAbstractButton *> keys;
    keys << keypad->findChild<QAbstractButton *>(QStringLiteral("pushButtonKeyAC"));
    for (const QChar c : value) {
        const QString name
            = c == QLatin1Char('.') ? QStringLiteral("pushButtonKeyDot") : QStringLiteral("pushButtonKey") + c;
        keys << keypad->findChild<QAbstractButton *>(name);
    }
    keys << keypad->findChild<QAbstractButton *>(QStringLiteral("pushButtonKeyEnter"));
    // Every key is looked up before any is clicked, so an unknown character such as "-" clicks
    // nothing at all.
    if (keys.contains(nullptr))
        return error(QStringLiteral("no key for ") + value);
    // These clicks run at once, in order, unlike clickLater.
    for (QAbstractButton *key : qAsConst(keys))
        key->click();
    return "ok";
}

QWidget *TestControl::orderDialog() const
{
    // Returns the first visible top-level "Pedido" widget, or nullptr; hidden order dialogs are
    // ignored.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("Pedido") && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Answers are consumed strictly in queue order. A Reason is never used while a Question ahead of
// it is still waiting, and each tick with no modal, or with the wrong kind of modal, just waits
// for the next tick.
void TestControl::answerPending()
{
    if (m_answers.isEmpty()) {
        m_answerTimer.stop();
        return;
    }
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    // Copied because removeFirst may follow while the answer is still needed.
    const Answer answer = m_answers.constFirst();
    if (answer.kind == Answer::Question) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box)
            return;
        for (QAbstractButton *button : box->buttons()) {
            // Only a button whose text matches exactly; with no match the answer stays queued and
            // is retried next tick.
            if (button->text() == answer.text) {
                // Removed before the deferred click, so the next tick cannot press the same box
                // again.
                m_answers.removeFirst();
                QTimer::singleShot(0, button, &QAbstractButton::click);
                return;
            }
        }
        return;
    }
    if (!modal->inherits("frase"))
        return;
    auto *edit = modal->findChild<QLineEdit *>(QStringLiteral("lineEdit_frase"));
    auto *ok = modal->findChild<QAbstractButton *>(QStringLiteral("pushButton"));
    if (!edit || !ok)
        return;
    // Removed only once both the field and the button were found; otherwise the dialog is tried
    // again on the next tick.
    m_answers.removeFirst();
    edit->setText(answer.text);
    QTimer::singleShot(0, ok, &QAbstractButton::click);
}
