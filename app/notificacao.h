#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class Notificacao;
}

// The form in which the merchant types one line that goes, prefixed with the
// restaurant's name, as a push message to the users of the customer app. The
// caller loads the shop's push credentials with LerAutorizacao before the
// modal run; "Enviar" reads them once more when that read failed, sends and
// closes, whatever the outcome (it is only logged), and closing the window
// sends nothing.
class Notificacao : public QDialog
{
    Q_OBJECT

public:
    explicit Notificacao(QWidget *parent = nullptr);
    ~Notificacao() override;

    // Reads the push credentials of merchant `id` from the platform; both stay
    // empty when the read fails (and "Enviar" asks again).
    void LerAutorizacao(int id);

    const QString &appId() const { return m_appId; }
    const QString &authorization() const { return m_authorization; }
    // How long "Enviar" waits for the push service (pushReplyTimeoutMs unless set).
    void setPushTimeout(int timeoutMs) { m_pushTimeoutMs = timeoutMs; }

public slots:
    void on_pushButton_send_clicked();

private:
    Ui::Notificacao *m_ui;
    int m_idPizzaria = 0;
    bool m_autorizacaoLida = false;  // the last credentials read was answered
    QString m_appId;
    QString m_authorization;
    int m_pushTimeoutMs;
    bool m_enviando = false;  // "Enviar" is waiting for the push service
};
