#include "menu/gerenciar.h"

#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QJsonObject>
#include <QProgressBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVector>

#include "menu/editaritem.h"
#include "menu/iconedelegate.h"
#include "menu/keypad.h"
#include "menu/keypadrules.h"
#include "menu/menulog.h"
#include "menu/promocao.h"
#include "menu/weekdaydelegate.h"
#include "platform/catalogue.h"
#include "platform/jsontablemodel.h"
#include "platform/platformclient.h"
#include "platform/rowvalues.h"
#include "widgets/modalbox.h"

#include "ui_gerenciar.h"

namespace {

const QString kSelecao = QStringLiteral("Seleção");
constexpr int kTickMs = 1000;

// Columns of the item tables that the dialog configures.
enum Coluna {
    ColDiaSemana = 4,
    ColIcones = 13,
};
// Columns 7 to 12 hold the ids the dialog works with; the operator does not
// need to see them.
constexpr int kPrimeiraOculta = 7;
constexpr int kUltimaOculta = 12;

JsonTableModel::Header header(const QList<QPair<QString, QString>> &columns)
{
    JsonTableModel::Header result;
    for (const auto &column : columns)
        result.append({{QStringLiteral("title"), column.first}, {QStringLiteral("index"), column.second}});
    return result;
}

JsonTableModel::Header itemHeader()
{
    return header({
        {QStringLiteral("ID"), QStringLiteral("id")},
        {QStringLiteral("Item"), QStringLiteral("nome_item")},
        {QStringLiteral("Descrição"), QStringLiteral("descricao_item")},
        {QStringLiteral("Preço"), QStringLiteral("preco")},
        {QStringLiteral("Dia da Semana"), QStringLiteral("dia_semana")},
        {QStringLiteral("Categoria"), QStringLiteral("tipocardapio")},
        {QStringLiteral("Tamanho"), QStringLiteral("nome")},
        {QStringLiteral("id_cardapio"), QStringLiteral("id_cardapio")},
        {QStringLiteral("id_precoitem"), QStringLiteral("id_precoitem")},
        {QStringLiteral("id_tamanho"), QStringLiteral("id_tamanho")},
        {QStringLiteral("id_tipocardapio"), QStringLiteral("id_tipocardapio")},
        {QStringLiteral("mask_cardapio"), QStringLiteral("mask_cardapio")},
        {QStringLiteral("id_itemcardapio"), QStringLiteral("id_itemcardapio")},
        {QStringLiteral("Ícones"), QStringLiteral("info_cardapio")},
    });
}

// A row's object, from which its ids and numbers are read: the cells show
// large ids and prices rounded to six digits.
QJsonObject rowObject(const JsonTableModel *model, int row)
{
    return model->getJsonObject(model->index(row, 0));
}

// Fills an empty combo box from a list: the prompt entry (user data 0), then
// one entry per row with the name under `textKey` and the id under `idKey`.
// An empty list leaves the box empty, so the next tick asks again.
void fillCombo(QComboBox *box, JsonTableModel *model, const QJsonDocument &reply, const QString &prompt,
               const QString &idKey, const QString &textKey)
{
    model->setJson(reply);
    if (model->rowCount() < 1)
        return;
    box->addItem(prompt, 0);
    for (int row = 0; row < model->rowCount(); ++row) {
        const QJsonObject object = rowObject(model, row);
        box->addItem(rowText(object.value(textKey)), rowInt(object.value(idKey)));
    }
}

void hideIdColumns(QTableView *table)
{
    for (int column = kPrimeiraOculta; column <= kUltimaOculta; ++column)
        table->hideColumn(column);
}

} // namespace

Gerenciar::Gerenciar(const PlatformClient &client, QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::Gerenciar)
    , m_client(client)
{
    m_ui->setupUi(this);
    m_ui->tabWidget->setCurrentIndex(0);
    m_proxyAtivos = new JsonSortProxy(this);
    m_proxyPausados = new JsonSortProxy(this);
    m_ui->pushButton_item->setEnabled(false);
    m_ui->progressBar->hide();
    m_ui->progressBar_pausa->hide();

    // One delegate of each kind per table, owned by the table, installed on
    // every reload.
    auto *weekAtivos = new WeekDayDelegate(m_ui->tableView_ativos);
    auto *icones = new IconeDelegate(m_ui->tableView_ativos);
    auto *weekPausados = new WeekDayDelegate(m_ui->tableView_pausados);
    m_ui->tableView_ativos->setItemDelegateForColumn(ColDiaSemana, weekAtivos);
    m_ui->tableView_ativos->setItemDelegateForColumn(ColIcones, icones);
    m_ui->tableView_pausados->setItemDelegateForColumn(ColDiaSemana, weekPausados);

    // Single shot, restarted at the end of each task: a slow platform never
    // makes ticks pile up, and a tick never starts while the last one runs.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Gerenciar::task);
    m_timer.start(kTickMs);
}

Gerenciar::~Gerenciar()
{
    delete m_ui;
}

void Gerenciar::setIdPizzaria(int idPizzaria)
{
    m_idPizzaria = idPizzaria;
    delete m_modelAtivos;
    delete m_modelPausados;
    m_modelAtivos = new JsonTableModel(itemHeader(), this);
    m_modelPausados = new JsonTableModel(itemHeader(), this);
    if (!m_modelMenus) {
        m_modelMenus = new JsonTableModel(header({
                                              {QStringLiteral("id_menu"), QStringLiteral("id_menu")},
                                              {QStringLiteral("Menu"), QStringLiteral("item_menu")},
                                              {QStringLiteral("mascara"), QStringLiteral("mascara")},
                                              {QStringLiteral("max_sel"), QStringLiteral("max_sel")},
                                              {QStringLiteral("min_sel"), QStringLiteral("min_sel")},
                                              {QStringLiteral("opcional"), QStringLiteral("opcional")},
                                          }),
                                          this);
        m_modelTipos = new JsonTableModel(header({
                                              {QStringLiteral("id_tipocardapio"), QStringLiteral("id_tipocardapio")},
                                              {QStringLiteral("tipocardapio"), QStringLiteral("tipocardapio")},
                                          }),
                                          this);
        m_modelTamanhos = new JsonTableModel(header({
                                                 {QStringLiteral("id_tamanho"), QStringLiteral("id_tamanho")},
                                                 {QStringLiteral("nome"), QStringLiteral("nome")},
                                             }),
                                             this);
    }
    m_proxyAtivos->setSourceModel(m_modelAtivos);
    m_proxyPausados->setSourceModel(m_modelPausados);
}

void Gerenciar::task()
{
    // While a request is in flight (the station's own, or this dialog's) the
    // tick asks for nothing and tries again at the next one, so that its
    // reads never pile up behind others or behind themselves.
    if (!apiBusy()) {
        lerMenu();
        lerTipo();
        lerTamanho();
    }
    // The flag is cleared when the reload is asked for, so that a change
    // made while its answer is out brings another reload.
    if (m_atualizar && !apiBusy()) {
        m_atualizar = false;
        AtualizarTela();
    }
    m_timer.start(kTickMs);
}

// Each combo box is filled once, when its list comes; one read of it is out
// at a time.
void Gerenciar::lerMenu()
{
    if (!m_modelMenus || m_ui->comboBox_menu->count() > 0 || m_lendoMenu)
        return;
    m_lendoMenu = true;
    sendCall(readMenusCall(m_idPizzaria), this, [this](const QJsonDocument &reply) {
        m_lendoMenu = false;
        if (m_ui->comboBox_menu->count() > 0)
            return;
        m_menus = reply;
        fillCombo(m_ui->comboBox_menu, m_modelMenus, m_menus, QStringLiteral("Escolha Menu..."),
                  QStringLiteral("id_menu"), QStringLiteral("item_menu"));
        m_idMenu = m_ui->comboBox_menu->currentData().toInt();
        m_atualizar = true;
    });
}

void Gerenciar::lerTipo()
{
    if (!m_modelTipos || m_ui->comboBox_tipo->count() > 0 || m_lendoTipo)
        return;
    m_lendoTipo = true;
    sendCall(readTypesCall(m_idPizzaria), this, [this](const QJsonDocument &reply) {
        m_lendoTipo = false;
        if (m_ui->comboBox_tipo->count() > 0)
            return;
        m_tipos = reply;
        fillCombo(m_ui->comboBox_tipo, m_modelTipos, m_tipos, QStringLiteral("Escolha Tipo..."),
                  QStringLiteral("id_tipocardapio"), QStringLiteral("tipocardapio"));
        m_idTipo = m_ui->comboBox_tipo->currentData().toInt();
    });
}

void Gerenciar::lerTamanho()
{
    if (!m_modelTamanhos || m_ui->comboBox_tamanho->count() > 0 || m_lendoTamanho)
        return;
    m_lendoTamanho = true;
    sendCall(readSizesCall(m_idPizzaria), this, [this](const QJsonDocument &reply) {
        m_lendoTamanho = false;
        if (m_ui->comboBox_tamanho->count() > 0)
            return;
        m_tamanhos = reply;
        fillCombo(m_ui->comboBox_tamanho, m_modelTamanhos, m_tamanhos, QStringLiteral("Escolha Tamanho..."),
                  QStringLiteral("id_tamanho"), QStringLiteral("nome"));
        m_idTamanho = m_ui->comboBox_tamanho->currentData().toInt();
    });
}

void Gerenciar::AtualizarTela()
{
    if (!m_modelAtivos)
        return;
    m_filtro = m_ui->lineEdit_filtro->text();
    m_ativos = QJsonDocument();
    m_pausados = QJsonDocument();
    m_modelAtivos->setJson(m_ativos);
    m_modelPausados->setJson(m_pausados);
    // A model reset shows every column again.
    hideIdColumns(m_ui->tableView_ativos);
    hideIdColumns(m_ui->tableView_pausados);
    if (m_idMenu == 0)
        return;

    // The tables stay empty until the list of the current tab comes.
    const int aba = m_ui->tabWidget->currentIndex();
    if (aba != 0 && aba != 1)
        return;
    lerZPMenuItensbyStatus(m_idMenu, m_idTipo, m_idTamanho, aba == 0 ? 1 : 0, m_filtro, m_client.apiKey,
                           [this, aba](const QJsonDocument &lista) { mostrarLista(aba, lista); });
}

void Gerenciar::mostrarLista(int aba, const QJsonDocument &lista)
{
    if (aba == 0) {
        m_ativos = lista;
        m_modelAtivos->setJson(m_ativos);
        mostrarItens(m_ui->tableView_ativos, m_modelAtivos, m_proxyAtivos);
    } else {
        m_pausados = lista;
        m_modelPausados->setJson(m_pausados);
        mostrarItens(m_ui->tableView_pausados, m_modelPausados, m_proxyPausados);
    }
    // A list that did not come leaves its table empty, which is not the
    // menu's answer: the next tick asks again.
    if (lista.isNull())
        m_atualizar = true;
}

// The delegates were installed at construction: the week days on both tables,
// the flag names only on the active one (the paused table shows the number).
void Gerenciar::mostrarItens(QTableView *table, JsonTableModel *model, QSortFilterProxyModel *proxy)
{
    proxy->setSourceModel(model);
    proxy->setDynamicSortFilter(true);
    table->setModel(proxy);
    table->setSortingEnabled(true);
    hideIdColumns(table);
    table->resizeColumnsToContents();
}

// The catalogue sends the configured API key, which is the one callers pass.
void Gerenciar::lerZPMenuItensbyStatus(int id, int tipo, int tamanho, int status, QString filtro, QString apiKey,
                                       ApiReply done)
{
    Q_UNUSED(apiKey)
    sendCall(readItemsByStatusCall(id, tipo, tamanho, status, filtro), this, std::move(done));
}

void Gerenciar::lerZPMenuItensbyStatus2(int id, QString tipo, QString tamanho, int status, QString filtro,
                                        QString apiKey, ApiReply done)
{
    Q_UNUSED(apiKey)
    sendCall(readItemsByStatus2Call(id, tipo, tamanho, status, filtro), this, std::move(done));
}

void Gerenciar::AtualizaPreco(int id, float preco, WriteReply done)
{
    sendCall(updatePriceByIdCall(id, static_cast<double>(preco)), this,
             [done](const QJsonDocument &reply) { done(writeSucceeded(reply)); });
}

void Gerenciar::AtualizaAtivo(int id, int ativo, WriteReply done)
{
    sendCall(updateStatusByIdCall(id, ativo), this,
             [done](const QJsonDocument &reply) { done(writeSucceeded(reply)); });
}

void Gerenciar::on_pushButton_pausar_clicked()
{
    setSelectedItemsStatus(m_ui->tableView_ativos, m_modelAtivos, m_proxyAtivos, m_ui->progressBar, 0);
}

void Gerenciar::on_pushButton_venda_clicked()
{
    setSelectedItemsStatus(m_ui->tableView_pausados, m_modelPausados, m_proxyPausados, m_ui->progressBar_pausa, 1);
}

void Gerenciar::setSelectedItemsStatus(QTableView *table, JsonTableModel *model, QSortFilterProxyModel *proxy,
                                       QProgressBar *bar, int status)
{
    // A run already out is not started again (its buttons are off, but the
    // slot may be reached another way). A request of someone else's in
    // flight is no reason to refuse: these wait their turn behind it.
    if (m_mudando)
        return;
    if (!model || model->rowCount() == 0) {
        showCritical(this, kSelecao, QStringLiteral("Nenhum pedido para selecionar"));
        return;
    }
    const QModelIndexList selecionados
        = table->selectionModel() ? table->selectionModel()->selectedIndexes() : QModelIndexList();
    if (selecionados.isEmpty()) {
        showCritical(this, kSelecao, QStringLiteral("Nenhum pedido Selecionado"));
        return;
    }

    // Every selected cell counts, so a row with three selected cells is sent
    // three times. The ids are read before the first request: the indexes
    // must not outlive a reload.
    QVector<int> ids;
    ids.reserve(selecionados.size());
    for (const QModelIndex &index : selecionados)
        ids.append(rowInt(rowObject(model, proxy->mapToSource(index).row()).value(QStringLiteral("id_cardapio"))));

    const int aba = m_ui->tabWidget->currentIndex();
    enableWidgets(aba, false);
    bar->setValue(0);
    bar->show();
    mudarProximo(ids, 0, status, bar, aba, holdPress(this, m_mudando));
}

// One write at a time, each sent once the one before was accepted.
void Gerenciar::mudarProximo(const QVector<int> &ids, int feito, int status, QProgressBar *bar, int aba,
                             const PressHold &guard)
{
    if (feito == ids.size()) {
        terminarMudanca(true, bar, aba);
        return;
    }
    AtualizaAtivo(ids.at(feito), status, [this, ids, feito, status, bar, aba, guard](bool ok) {
        if (!ok) {
            qCWarning(lcMenu) << "erro statusbyid" << ids.at(feito);
            terminarMudanca(false, bar, aba);
            return;
        }
        bar->setValue((feito + 1) * 100 / ids.size());
        mudarProximo(ids, feito + 1, status, bar, aba, guard);
    });
}

void Gerenciar::terminarMudanca(bool ok, QProgressBar *bar, int aba)
{
    bar->hide();
    if (ok)
        m_atualizar = true;
    else
        showCritical(this, kSelecao, QStringLiteral("Erro na atualização dos dados"));
    enableWidgets(aba, true);
}

void Gerenciar::on_comboBox_menu_textActivated(const QString &text)
{
    const int index = m_ui->comboBox_menu->currentIndex();
    m_menu = index != 0 ? text : QString();
    m_idMenu = m_ui->comboBox_menu->currentData().toInt();
    m_atualizar = true;
    m_ui->pushButton_item->setEnabled(index != 0);
}

void Gerenciar::on_comboBox_tipo_textActivated(const QString &text)
{
    m_tipo = m_ui->comboBox_tipo->currentIndex() != 0 ? text : QString();
    m_idTipo = m_ui->comboBox_tipo->currentData().toInt();
    m_atualizar = true;
}

void Gerenciar::on_comboBox_tamanho_textActivated(const QString &text)
{
    m_tamanho = m_ui->comboBox_tamanho->currentIndex() != 0 ? text : QString();
    m_idTamanho = m_ui->comboBox_tamanho->currentData().toInt();
    m_atualizar = true;
}

void Gerenciar::on_pushButton_filtro_clicked()
{
    m_atualizar = true;
}

void Gerenciar::on_tableView_ativos_clicked(const QModelIndex &index)
{
    if (!m_modelAtivos || !index.isValid())
        return;
    const QJsonObject row = rowObject(m_modelAtivos, m_proxyAtivos->mapToSource(index).row());
    m_sel.diaSemana = rowInt(row.value(QStringLiteral("dia_semana")));
    m_sel.idCardapio = rowInt(row.value(QStringLiteral("id_cardapio")));
    m_sel.idPrecoItem = rowInt(row.value(QStringLiteral("id_precoitem")));
    m_sel.maskCardapio = rowInt(row.value(QStringLiteral("mask_cardapio")));
    m_sel.idItemCardapio = rowInt(row.value(QStringLiteral("id_itemcardapio")));
    m_sel.sku = rowText(row.value(QStringLiteral("id")));
    m_sel.nome = rowText(row.value(QStringLiteral("nome_item")));
    m_sel.descricao = rowText(row.value(QStringLiteral("descricao_item")));
    m_sel.tipo = m_ui->comboBox_tipo->currentText();
    m_sel.tamanho = m_ui->comboBox_tamanho->currentText();
    m_sel.preco = static_cast<float>(rowNumber(row.value(QStringLiteral("preco"))));
    m_sel.infoCardapio = rowInt(row.value(QStringLiteral("info_cardapio")));
}

void Gerenciar::on_tableView_ativos_doubleClicked(const QModelIndex &index)
{
    // One price change at a time: from the keypad's opening until the
    // write's answer is in, a double click opens no other keypad.
    if (m_gravandoPreco || !m_modelAtivos || !index.isValid())
        return;
    const QJsonObject row = rowObject(m_modelAtivos, m_proxyAtivos->mapToSource(index).row());
    const float antes = static_cast<float>(rowNumber(row.value(QStringLiteral("preco"))));
    const int idPrecoItem = rowInt(row.value(QStringLiteral("id_precoitem")));

    // The guard goes with the keypad when it closes without a price, and
    // with the write's answer otherwise.
    const PressHold guard = holdPress(this, m_gravandoPreco);
    openKeypad(antes, this, [this, antes, idPrecoItem, guard](float preco) {
        // A keypad closed without a new price leaves the platform alone.
        if (preco == antes)
            return;
        const QString recusa = priceRefusal(preco);
        if (!recusa.isEmpty()) {
            showCritical(this, kSelecao, recusa);
            return;
        }
        AtualizaPreco(idPrecoItem, preco, [this, guard](bool ok) {
            if (ok)
                m_atualizar = true;
            else
                showCritical(this, kSelecao, QStringLiteral("Erro na atualização do preço online"));
        });
    });
}

EditarItem *Gerenciar::criarEditor(int id)
{
    if (m_sel.idCardapio == 0) {
        showCritical(this, kSelecao, QStringLiteral("Nenhum Item Selecionado"));
        return nullptr;
    }
    auto *editor = new EditarItem;
    editor->preparar(m_idPizzaria, id, m_idMenu, m_menu, m_sel.maskCardapio);
    editor->setDados(m_sel.sku, m_sel.nome, m_sel.descricao, m_sel.tipo, m_sel.tamanho, m_sel.preco, m_sel.idPrecoItem,
                     m_sel.idItemCardapio, m_sel.diaSemana, m_sel.infoCardapio);
    return editor;
}

// The tables reload once the editor closes, saved or not.
void Gerenciar::on_pushButton_item_clicked()
{
    // Id 0: the editor saves the selected item's data as a new item.
    EditarItem *editor = criarEditor(0);
    if (!editor)
        return;
    connect(editor, &QDialog::finished, this, [this] { m_atualizar = true; });
    showModal(editor, this);
}

void Gerenciar::on_pushButton_editar_clicked()
{
    EditarItem *editor = criarEditor(m_sel.idCardapio);
    if (!editor)
        return;
    connect(editor, &QDialog::finished, this, [this] {
        limparSel();
        m_atualizar = true;
    });
    showModal(editor, this);
}

void Gerenciar::on_pushButton_promocoes_clicked()
{
    auto *promocao = new Promocao(m_client);
    promocao->setIdPizzaria(m_idPizzaria);
    showModal(promocao, this);
}

void Gerenciar::on_tabWidget_tabBarClicked(int index)
{
    if (index != m_ultimaAba)
        m_atualizar = true;
    m_ultimaAba = index;
}

void Gerenciar::enableWidgets(int tab, bool enable)
{
    m_ui->comboBox_menu->setEnabled(enable);
    m_ui->comboBox_tipo->setEnabled(enable);
    m_ui->comboBox_tamanho->setEnabled(enable);
    for (int i = 0; i < m_ui->tabWidget->count(); ++i) {
        if (i != tab)
            m_ui->tabWidget->setTabEnabled(i, enable);
    }
    m_ui->pushButton_filtro->setEnabled(enable);
    m_ui->pushButton_item->setEnabled(enable);
    m_ui->pushButton_pausar->setEnabled(enable);
    m_ui->pushButton_promocoes->setEnabled(enable);
    m_ui->pushButton_venda->setEnabled(enable);
    m_ui->pushButton_editar->setEnabled(enable);
}

void Gerenciar::limparSel()
{
    m_sel = SelectedItem();
}
