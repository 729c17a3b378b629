#include "app/notificacao.h"

#include <QJsonObject>

#include "platform/catalogue.h"
#include "platform/platformclient.h"
#include "platform/pushnotification.h"
#include "platform/requestcore.h"
#include "ui_notificacao.h"

Notificacao::Notificacao(QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::Notificacao)
    , m_pushTimeoutMs(pushReplyTimeoutMs)
{
    m_ui->setupUi(this);
    m_ui->label->setText(platformClient().restaurant.nome);
}

Notificacao::~Notificacao()
{
    delete m_ui;
}

void Notificacao::LerAutorizacao(int id)
{
    const QJsonDocument reply = readNotificationAuth(id);
    const QJsonObject object = reply.object();
    m_appId = object.value(QStringLiteral("app_id")).toString();
    m_authorization = object.value(QStringLiteral("authorization")).toString();
    // The log shows the reply without the key itself.
    QJsonObject logged = object;
    if (!m_authorization.isEmpty())
        logged.insert(QStringLiteral("authorization"), QStringLiteral("***"));
    qCDebug(lcPlatform).noquote() << QStringLiteral("autorização ")
            + QString::fromUtf8(QJsonDocument(logged).toJson(QJsonDocument::Compact));
}

void Notificacao::on_pushButton_send_clicked()
{
    const QString message = QStringLiteral("%1: %2").arg(platformClient().restaurant.nome, m_ui->lineEdit->text());
    sendPushNotification(m_appId, m_authorization, message, m_pushTimeoutMs);
    close();
}
