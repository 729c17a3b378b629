/*
 * Keeps the reason typed for cancelling an order and closes the dialog as accepted only once that
 * reason is not empty.
 */
#include "orders/frase.h"

#include "widgets/modalbox.h"

#include "ui_frase.h"

frase::frase(QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::frase)
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::WindowFlags());
}

frase::~frase()
{
    delete m_ui;
}

void frase::on_pushButton_clicked()
{
    m_motivo = m_ui->lineEdit_frase->text();
    // An empty field keeps the dialog open behind a warning, with m_motivo left empty.
    if (!m_motivo.isEmpty()) {
        accept();
        return;
    }
    showCritical(this, QStringLiteral("Cancelamento"), QStringLiteral("Favor digitar um motivo!"));
}
