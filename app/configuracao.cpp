#include "app/configuracao.h"

#include <QPrinterInfo>

#include "amqp/brokerlogin.h"
#include "settings/configfile.h"
#include "settings/settingslog.h"
#include "settings/stationsettings.h"
#include "widgets/modalbox.h"

#include "ui_configuracao.h"

namespace {

const QString kSaveTitle = QStringLiteral("Salvar Configuração");

// The item data of a printer entry is the printer's name; that of the prompt
// entry is empty, so the current data is what line 8 stores.
QString selectedPrinter(const QComboBox *box)
{
    return box->currentData().toString();
}

void selectPrinter(QComboBox *box, const QString &name)
{
    if (name.isEmpty()) {
        box->setCurrentIndex(0);
        return;
    }
    const int index = box->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index > 0)
        box->setCurrentIndex(index);
}

} // namespace

Configuracao::Configuracao(StationSettings &settings, QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::Configuracao)
    , m_settings(settings)
{
    m_ui->setupUi(this);
    // A plain window without the dialog decorations. Qt::Window rather than
    // empty flags: with a parent, empty flags would turn the dialog into a
    // child widget painted inside its parent.
    setWindowFlags(Qt::Window);
    LerImpressoras();
    LerConfiguracao();
}

Configuracao::~Configuracao()
{
    delete m_ui;
}

void Configuracao::on_pushButton_clicked()
{
    const ConfigForm form = formValues();
    if (!hasRequiredFields(form)) {
        showInformation(this, kSaveTitle, QStringLiteral("Por favor, preencha todos os campos do formulário"));
        return;
    }
    if (isBrokerPortOutOfRange(form.brokerPort)) {
        showInformation(this, kSaveTitle, QStringLiteral("Porta do broker inválida (1 a 65535)"));
        return;
    }
    ConfigSaveError error;
    if (!saveConfigFile(QString::fromLatin1(kConfigFileName), form, &error)) {
        showInformation(this, kSaveTitle, configSaveErrorText(error));
        return;
    }
    applySavedPrinting(form, m_settings);
    qCDebug(lcSettings) << "saved" << kConfigFileName;
    accept();
}

void Configuracao::LerConfiguracao()
{
    // The reader only changes what the file says, so it starts from the form
    // as it stands; a file that cannot be opened leaves the form alone.
    ConfigForm form = formValues();
    if (readDialogConfig(QString::fromLatin1(kConfigFileName), listedPrinters(), form, m_settings))
        showForm(form);
}

void Configuracao::LerImpressoras()
{
    const QStringList printers = QPrinterInfo::availablePrinterNames();
    for (QComboBox *box : {m_ui->comboBox_prt1, m_ui->comboBox_prt2}) {
        box->addItem(QString::fromLatin1(kPrinterPrompt), QString());
        for (const QString &name : printers)
            box->addItem(name, name);
    }
}

ConfigForm Configuracao::formValues() const
{
    ConfigForm form;
    form.user = m_ui->lineEdit_usuariosb->text();
    form.password = m_ui->lineEdit_senhasb->text();
    form.hostname = m_ui->lineEdit_hostname->text();
    form.brokerUser = m_ui->lineEdit_userbroker->text();
    form.brokerPassword = m_ui->lineEdit_passbroker->text();
    form.virtualHost = m_ui->lineEdit_virtualhost->text();
    form.brokerPort = m_ui->lineEdit_brokerport->text();
    form.printer1 = selectedPrinter(m_ui->comboBox_prt1);
    form.printer2 = selectedPrinter(m_ui->comboBox_prt2);
    form.apiKey = m_ui->lineEdit_apikey->text();
    form.fontSize = m_ui->spinBox_tamanho->value();
    form.addressAtEnd = m_ui->checkBox_relModo->isChecked();
    form.margin = m_ui->spinBox_margem->value();
    return form;
}

void Configuracao::showForm(const ConfigForm &form)
{
    m_ui->lineEdit_usuariosb->setText(form.user);
    m_ui->lineEdit_senhasb->setText(form.password);
    m_ui->lineEdit_hostname->setText(form.hostname);
    m_ui->lineEdit_userbroker->setText(form.brokerUser);
    m_ui->lineEdit_passbroker->setText(form.brokerPassword);
    m_ui->lineEdit_virtualhost->setText(form.virtualHost);
    m_ui->lineEdit_brokerport->setText(form.brokerPort);
    selectPrinter(m_ui->comboBox_prt1, form.printer1);
    selectPrinter(m_ui->comboBox_prt2, form.printer2);
    m_ui->lineEdit_apikey->setText(form.apiKey);
    m_ui->spinBox_tamanho->setValue(form.fontSize);
    m_ui->checkBox_relModo->setChecked(form.addressAtEnd);
    m_ui->spinBox_margem->setValue(form.margin);
}

QStringList Configuracao::listedPrinters() const
{
    QStringList names;
    for (int i = 1; i < m_ui->comboBox_prt1->count(); ++i)
        names.append(m_ui->comboBox_prt1->itemText(i));
    return names;
}
