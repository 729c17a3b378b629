#include "menu/editaritem.h"

#include <QComboBox>
#include <QJsonObject>

#include "menu/itemflags.h"
#include "menu/keypad.h"
#include "menu/keypadrules.h"
#include "menu/menulog.h"
#include "platform/catalogue.h"
#include "platform/jsontablemodel.h"
#include "platform/rowvalues.h"
#include "widgets/modalbox.h"
#include "widgets/pressguard.h"

#include "ui_editaritem.h"

namespace {

const QString kTitle = QStringLiteral("Seleção");

void critical(QWidget *parent, const QString &text)
{
    showCritical(parent, kTitle, text);
}

JsonTableModel::Header listHeader(const QString &idKey, const QString &textKey)
{
    return {
        {{QStringLiteral("title"), idKey}, {QStringLiteral("index"), idKey}},
        {{QStringLiteral("title"), textKey}, {QStringLiteral("index"), textKey}},
    };
}

// The prompt entry first (user data 0), then one entry per row: the name
// under `textKey`, the id under `idKey` as user data, both read from the row
// object (a cell would show a seven-digit id as 1.23457e+06). The prompt is
// there even when the list is empty, so Ok always has an entry to refuse.
void fillCombo(QComboBox *box, const JsonTableModel &model, const QString &prompt, const QString &idKey,
               const QString &textKey)
{
    box->clear();
    box->addItem(prompt, 0);
    for (int row = 0; row < model.rowCount(); ++row) {
        const QJsonObject object = model.getJsonObject(model.index(row, 0));
        box->addItem(rowText(object.value(textKey)), rowInt(object.value(idKey)));
    }
}

// Amounts are worth whole cents. A float such as 26.9f read as a double is
// 26.899999618..., which a platform storing two decimals could cut to 26.89.
double cents(float price)
{
    return QString::number(static_cast<double>(price), 'f', 2).toDouble();
}

} // namespace

EditarItem::EditarItem(QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::EditarItem)
{
    m_ui->setupUi(this);
}

EditarItem::~EditarItem()
{
    delete m_ui;
}

void EditarItem::preparar(int idPizzaria, int id, int idMenu, QString menu, int mascara)
{
    m_idPizzaria = idPizzaria;
    m_id = id;
    m_idMenu = idMenu;
    m_mascara = mascara;

    // The boxes are filled when their lists come, the entries setDados names
    // chosen then.
    const QString idTipo = QStringLiteral("id_tipocardapio");
    const QString nomeTipo = QStringLiteral("tipocardapio");
    delete m_modelTipos;
    m_modelTipos = new JsonTableModel(listHeader(idTipo, nomeTipo), this);
    m_tiposLidos = false;
    sendCall(readTypesCall(idPizzaria), this, [this, idTipo, nomeTipo](const QJsonDocument &reply) {
        m_tipos = reply;
        m_modelTipos->setJson(m_tipos);
        fillCombo(m_ui->comboBox_tipo, *m_modelTipos, QStringLiteral("Escolha Tipo..."), idTipo, nomeTipo);
        m_tiposLidos = true;
        selecionarTipoTamanho();
    });

    const QString idTamanho = QStringLiteral("id_tamanho");
    const QString nomeTamanho = QStringLiteral("nome");
    delete m_modelTamanhos;
    m_modelTamanhos = new JsonTableModel(listHeader(idTamanho, nomeTamanho), this);
    m_tamanhosLidos = false;
    sendCall(readSizesCall(idPizzaria), this, [this, idTamanho, nomeTamanho](const QJsonDocument &reply) {
        m_tamanhos = reply;
        m_modelTamanhos->setJson(m_tamanhos);
        fillCombo(m_ui->comboBox_tamanho, *m_modelTamanhos, QStringLiteral("Escolha Tamanho..."), idTamanho,
                  nomeTamanho);
        m_tamanhosLidos = true;
        selecionarTipoTamanho();
    });

    m_ui->label_menu->setText(menu);
}

void EditarItem::setDados(QString sku, QString nome, QString descr, QString tipo, QString tamanho, float preco,
                          int idPrecoItem, int idItemCardapio, int semana, int info_cardapio)
{
    // A row without a menu-item record has no code of its own to keep.
    if (idItemCardapio == 0)
        sku.clear();
    m_skuInicial = sku;
    m_ui->lineEdit_sku->setText(sku);
    m_ui->lineEdit_nome->setText(nome);
    m_ui->lineEdit_descricao->setText(descr);

    m_tipoInicial = tipo;
    m_tamanhoInicial = tamanho;
    selecionarTipoTamanho();

    m_preco = preco;
    mostrarPreco();

    m_idPrecoItem = idPrecoItem;
    m_idItemCardapio = idItemCardapio;
    m_semana = semana;
    m_infoCardapio = info_cardapio;
    // setChecked does not emit clicked, so the flags are not touched twice.
    m_ui->checkBox_novidade->setChecked(info_cardapio & ItemFlagNovidade);
    m_ui->checkBox_oferta->setChecked(info_cardapio & ItemFlagOferta);
    m_ui->checkBox_premium->setChecked(info_cardapio & ItemFlagPremium);
    m_ui->checkBox_selespec->setChecked(info_cardapio & ItemFlagSelecaoEspecial);
}

void EditarItem::selecionarTipoTamanho()
{
    // Qt::MatchFixedString compares case-insensitively; -1 (no match) leaves
    // no entry current, which Ok refuses like the prompt entry.
    if (m_tiposLidos)
        m_ui->comboBox_tipo->setCurrentIndex(m_ui->comboBox_tipo->findText(m_tipoInicial, Qt::MatchFixedString));
    if (m_tamanhosLidos) {
        m_ui->comboBox_tamanho->setCurrentIndex(
            m_ui->comboBox_tamanho->findText(m_tamanhoInicial, Qt::MatchFixedString));
    }
}

void EditarItem::checarSku(int idPizzaria, QString sku, WriteReply done)
{
    if (sku.isEmpty()) {
        done(false);
        return;
    }
    sendCall(checkSkuCall(idPizzaria, sku), this, [done](const QJsonDocument &reply) { done(writeSucceeded(reply)); });
}

void EditarItem::gravarItem(int id, int idPizzaria, QString sku, QString nome, QString descr, int tipo, int tamanho,
                            float preco, int menu, int idPrecoItem, int idItemCardapio, int semana, int mascara,
                            int info_cardapio, WriteReply done)
{
    const auto answered = [done](const QJsonDocument &reply) { done(writeSucceeded(reply)); };
    if (id != 0) {
        ItemEdit item;
        item.idItemCardapio = idItemCardapio;
        item.nomeItem = nome;
        item.descricaoItem = descr;
        item.idTipoCardapio = tipo;
        item.idPrecoItem = idPrecoItem;
        item.idTamanho = tamanho;
        item.preco = cents(preco);
        item.id = sku;
        item.idCardapio = id;
        item.infoCardapio = info_cardapio;
        sendCall(editItemCall(item), this, answered);
        return;
    }
    ItemInsert item;
    item.nome = nome;
    item.descricao = descr;
    item.tipo = tipo;
    item.tamanho = tamanho;
    item.preco = cents(preco);
    item.id = sku;
    item.menu = menu;
    item.semana = semana;
    item.maskCardapio = mascara;
    item.infoCardapio = info_cardapio;
    sendCall(insertItemCall(idPizzaria, item), this, answered);
}

void EditarItem::on_pushButton_preco_clicked()
{
    // The keypad goes with the editor; a price typed for an editor that is
    // gone reaches nothing.
    openKeypad(m_preco, this, [this](float preco) {
        if (preco == m_preco)
            return;
        // Refused here, where it is typed, so that Ok never sends it.
        const QString recusa = priceRefusal(preco);
        if (!recusa.isEmpty()) {
            critical(this, recusa);
            return;
        }
        m_preco = preco;
        mostrarPreco();
    });
}

void EditarItem::on_pushButton_ok_clicked()
{
    // Until the check's and the save's answers are in, Ok cannot start a
    // second save of the same item.
    if (m_gravando)
        return;
    const PressHold guard = holdPress(this, m_gravando, m_ui->pushButton_ok);

    const QString nome = m_ui->lineEdit_nome->text();
    if (nome.isEmpty()) {
        critical(this, QStringLiteral("Favor preencher nome do item"));
        return;
    }

    const QString sku = m_ui->lineEdit_sku->text();
    QString descr = m_ui->lineEdit_descricao->text();
    if (descr.isEmpty()) {
        descr = nome;
        m_ui->lineEdit_descricao->setText(descr);
    }

    if (m_ui->comboBox_tipo->currentIndex() <= 0 || m_ui->comboBox_tamanho->currentIndex() <= 0) {
        critical(this, QStringLiteral("Favor selecionar tipo e/ou tamanho"));
        return;
    }
    Gravacao dados;
    dados.sku = sku;
    dados.nome = nome;
    dados.descr = descr;
    dados.tipo = m_ui->comboBox_tipo->currentData().toInt();
    dados.tamanho = m_ui->comboBox_tamanho->currentData().toInt();
    dados.preco = m_preco;
    dados.infoCardapio = m_infoCardapio;

    // An edited item keeping its own code needs no check: the platform would
    // report the item itself. A check that fails or is refused reads as "not
    // in use", and the platform's answer to the save decides.
    const bool keepsOwnCode = m_id != 0 && sku == m_skuInicial;
    if (keepsOwnCode) {
        gravar(dados, guard);
        return;
    }
    checarSku(m_idPizzaria, sku, [this, dados, guard](bool emUso) {
        if (emUso) {
            critical(this, QStringLiteral("Código PDV já cadastrado"));
            return;
        }
        gravar(dados, guard);
    });
}

void EditarItem::gravar(const Gravacao &dados, const PressHold &guard)
{
    gravarItem(m_id, m_idPizzaria, dados.sku, dados.nome, dados.descr, dados.tipo, dados.tamanho, dados.preco, m_idMenu,
               m_idPrecoItem, m_idItemCardapio, m_semana, m_mascara, dados.infoCardapio, [this, dados, guard](bool ok) {
                   if (!ok) {
                       qCWarning(lcMenu) << "erro gravarItem" << m_id << dados.sku;
                       critical(this, QStringLiteral("Erro na gravação de dados"));
                       return;
                   }
                   accept();
               });
}

void EditarItem::on_checkBox_novidade_clicked(bool checked)
{
    m_infoCardapio = withItemFlag(m_infoCardapio, ItemFlagNovidade, checked);
}

void EditarItem::on_checkBox_oferta_clicked(bool checked)
{
    m_infoCardapio = withItemFlag(m_infoCardapio, ItemFlagOferta, checked);
}

void EditarItem::on_checkBox_premium_clicked(bool checked)
{
    m_infoCardapio = withItemFlag(m_infoCardapio, ItemFlagPremium, checked);
}

void EditarItem::on_checkBox_selespec_clicked(bool checked)
{
    m_infoCardapio = withItemFlag(m_infoCardapio, ItemFlagSelecaoEspecial, checked);
}

void EditarItem::mostrarPreco()
{
    m_ui->pushButton_preco->setText(QStringLiteral("R$") + QString::number(static_cast<double>(m_preco), 'f', 2));
}
