#pragma once

#include <functional>

#include <QDialog>
#include <QString>

#include "widgets/pressguard.h"

struct PlatformClient;

namespace Ui {
class Notificacao;
}

// The form in which the merchant types one line that goes, prefixed with the
// restaurant's name, as a push message to the users of the customer app. The
// caller starts the read of the shop's push credentials with LerAutorizacao
// before the modal run; "Enviar" reads them once more when that read failed
// (or has not been answered yet), sends and closes once the push service has
// answered, whatever the outcome (it is only logged). Closing the window
// sends nothing. Nothing here waits for an answer: each one is handled when
// it comes, and an answer that comes after the dialog is gone is dropped.
class Notificacao : public QDialog
{
    Q_OBJECT

public:
    // The message is prefixed with `client`'s restaurant name.
    explicit Notificacao(const PlatformClient &client, QWidget *parent = nullptr);
    ~Notificacao() override;

    // Asks the platform for the push credentials of merchant `id` and returns
    // at once; appId() and authorization() hold them once the answer is in,
    // and stay empty when the read fails (then "Enviar" asks again). `then`
    // runs after the answer was taken.
    void LerAutorizacao(int id, std::function<void()> then = {});

    const QString &appId() const { return m_appId; }
    const QString &authorization() const { return m_authorization; }
    // How long "Enviar" waits for the push service (pushReplyTimeoutMs unless set).
    void setPushTimeout(int timeoutMs) { m_pushTimeoutMs = timeoutMs; }

public slots:
    void on_pushButton_send_clicked();

private:
    // Posts `message` and closes the dialog once the push service answered.
    void enviar(const QString &message, const PressHold &guard);

    Ui::Notificacao *m_ui;
    const PlatformClient &m_client;
    int m_idPizzaria = 0;
    bool m_autorizacaoLida = false; // the last credentials read was answered
    QString m_appId;
    QString m_authorization;
    int m_pushTimeoutMs;
    bool m_enviando = false; // "Enviar" is waiting for the push service
};
