#include "app/notificacao.h"

#include <QJsonObject>

#include "platform/catalogue.h"
#include "platform/platformclient.h"
#include "platform/pushnotification.h"
#include "platform/replysummary.h"
#include "platform/requestcore.h"
#include "platform/rowvalues.h"
#include "widgets/paint.h"
#include "widgets/pressguard.h"
#include "ui_notificacao.h"

Notificacao::Notificacao(const PlatformClient &client, QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::Notificacao)
    , m_client(client)
    , m_pushTimeoutMs(pushReplyTimeoutMs)
{
    m_ui->setupUi(this);
    showPlainText(this);
    m_ui->label->setText(m_client.restaurant.nome);
}

Notificacao::~Notificacao()
{
    delete m_ui;
}

void Notificacao::LerAutorizacao(int id, std::function<void()> then)
{
    m_idPizzaria = id;
    sendCall(readNotificationAuthCall(id), this, [this, then](const QJsonDocument &reply) {
        m_autorizacaoLida = !reply.isNull();
        const QJsonObject object = reply.object();
        // A platform may keep either as a number.
        m_appId = rowText(object.value(QStringLiteral("app_id")));
        m_authorization = rowText(object.value(QStringLiteral("authorization")));
        // The log shows the reply's shape, without the key itself.
        qCDebug(lcPlatform).noquote() << QStringLiteral("autorização ") + replySummary(reply);
        if (then)
            then();
    });
}

void Notificacao::on_pushButton_send_clicked()
{
    // Until the push service has answered, "Enviar" cannot send it again.
    if (m_enviando)
        return;
    const PressHold guard = holdPress(this, m_enviando, m_ui->pushButton_send);

    // The message is the one typed when "Enviar" was pressed.
    const QString message = QStringLiteral("%1: %2").arg(m_client.restaurant.nome, m_ui->lineEdit->text());
    // Without its credentials the push service drops the message: when the
    // read at opening got no answer, it is tried once more first.
    if (!m_autorizacaoLida && m_idPizzaria != 0) {
        LerAutorizacao(m_idPizzaria, [this, message, guard] { enviar(message, guard); });
        return;
    }
    enviar(message, guard);
}

void Notificacao::enviar(const QString &message, const PressHold &guard)
{
    sendPushNotification(m_appId, m_authorization, message, m_pushTimeoutMs, this, [this, guard](int) { close(); });
}
