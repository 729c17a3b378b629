#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class frase;
}

// The small window in which the operator types why an order is cancelled.
// Ok closes it only once a reason was typed; closing it any other way leaves
// the reason empty, and the caller goes on with an empty reason.
class frase : public QDialog
{
    Q_OBJECT

public:
    explicit frase(QWidget *parent = nullptr);
    ~frase() override;

    QString getMotivo() const { return m_motivo; }

private slots:
    void on_pushButton_clicked();

private:
    Ui::frase *m_ui;
    QString m_motivo;
};
