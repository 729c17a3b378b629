#include "menu/promocao.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QVector>

#include "menu/calendario.h"
#include "menu/happyhourrules.h"
#include "menu/keypad.h"
#include "menu/menulog.h"
#include "menu/weekdaydelegate.h"
#include "platform/catalogue.h"
#include "platform/platformclient.h"
#include "platform/replysummary.h"
#include "platform/rowvalues.h"
#include "widgets/confirmar.h"
#include "widgets/modalbox.h"
#include "widgets/pressguard.h"

#include "ui_promocao.h"

namespace {

const QString kFormatoData = QStringLiteral("dd/MM/yyyy");

JsonTableModel::Header header(const QList<QPair<QString, QString>> &colunas)
{
    JsonTableModel::Header h;
    for (const auto &c : colunas)
        h.append({{QStringLiteral("title"), c.first}, {QStringLiteral("index"), c.second}});
    return h;
}

QString precoTexto(float preco)
{
    return QStringLiteral("R$") + QString::number(static_cast<double>(preco), 'f', 2);
}

} // namespace

Promocao::Promocao(const PlatformClient &client, QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::Promocao)
    , m_client(client)
{
    m_ui->setupUi(this);
    m_ui->calendarWidget_feriado->setSelectedDate(QDate::currentDate());
    m_ui->progressBar->hide();
    clearForm();
    connect(&m_timer, &QTimer::timeout, this, &Promocao::task);
    m_timer.start(1000);
    m_ui->tabWidget->setTabEnabled(0, false);

    m_menuModel = new JsonTableModel(header({{QStringLiteral("id_menu"), QStringLiteral("id_menu")},
                                             {QStringLiteral("Menu"), QStringLiteral("item_menu")},
                                             {QStringLiteral("mascara"), QStringLiteral("mascara")},
                                             {QStringLiteral("max_sel"), QStringLiteral("max_sel")},
                                             {QStringLiteral("min_sel"), QStringLiteral("min_sel")},
                                             {QStringLiteral("opcional"), QStringLiteral("opcional")}}),
                                     this);
    m_tipoModel = new JsonTableModel(header({{QStringLiteral("id_tipocardapio"), QStringLiteral("id_tipocardapio")},
                                             {QStringLiteral("tipocardapio"), QStringLiteral("tipocardapio")}}),
                                     this);
    m_tamanhoModel = new JsonTableModel(header({{QStringLiteral("id_tamanho"), QStringLiteral("id_tamanho")},
                                                {QStringLiteral("nome"), QStringLiteral("nome")}}),
                                        this);
    m_itensModel = new JsonTableModel(header({{QStringLiteral("Início"), QStringLiteral("Início")},
                                              {QStringLiteral("Final"), QStringLiteral("Final")},
                                              {QStringLiteral("ID"), QStringLiteral("ID")},
                                              {QStringLiteral("Item"), QStringLiteral("Item")},
                                              {QStringLiteral("Desconto"), QStringLiteral("desconto")},
                                              {QStringLiteral("Promoção"), QStringLiteral("precohh")},
                                              {QStringLiteral("Preço"), QStringLiteral("preconorm")},
                                              {QStringLiteral("Dia da Semana"), QStringLiteral("diasemanahh")},
                                              {QStringLiteral("id_cardapio"), QStringLiteral("id_cardapio")},
                                              {QStringLiteral("id_precoitem"), QStringLiteral("id_precoitem")}}),
                                      this);
    m_feriadoModel = new JsonTableModel(header({{QStringLiteral("id_feriado"), QStringLiteral("id_feriado")},
                                                {QStringLiteral("id_pizzaria"), QStringLiteral("id_pizzaria")},
                                                {QStringLiteral("Data"), QStringLiteral("data")},
                                                {QStringLiteral("Descrição"), QStringLiteral("descricao")}}),
                                        this);

    m_proxy = new JsonSortProxy(this);
    m_proxy->setSourceModel(m_itensModel);
    m_proxy->setDynamicSortFilter(true);
    m_ui->tableView_hh->setModel(m_proxy);
    m_ui->tableView_hh->setSortingEnabled(true);
    m_ui->tableView_hh->setItemDelegateForColumn(7, new WeekDayDelegate(this));
    m_ui->tableView_feriado->setModel(m_feriadoModel);
}

Promocao::~Promocao()
{
    delete m_ui;
    // A guard released from here on finds no buttons to set.
    m_ui = nullptr;
}

void Promocao::setIdPizzaria(int idPizzaria)
{
    m_idPizzaria = idPizzaria;
    m_ui->pushButton_inihh->setText(QStringLiteral("Data Inicial: ") + m_dataIni.toString(kFormatoData));
    m_ui->pushButton_fimhh->setText(QStringLiteral("Data Final: ") + m_dataFim.toString(kFormatoData));
}

void Promocao::task()
{
    // Each step below may ask the platform. While a request is in flight (the
    // station's, or this dialog's own) the tick does nothing and the next one
    // tries again, so that the reads never pile up behind others or behind
    // themselves.
    if (apiBusy())
        return;
    lerTamanhoHH();
    lerTipoHH();
    lerMenuHH();
    // The flag is cleared when the reload is asked for: a filter changed
    // while its answer is out must reload again.
    if (m_refresh) {
        m_refresh = false;
        mostrarItens();
    }
}

void Promocao::fillCombo(QComboBox *combo, JsonTableModel *model, const QJsonDocument &lista, const QString &chaveId,
                         const QString &primeira, int *id)
{
    // A failed read leaves the box empty so that the next tick asks again; an
    // empty list still gets the first entry and is not asked for again.
    if (lista.isNull())
        return;
    model->setJson(lista);
    combo->addItem(primeira, 0);
    for (int row = 0; row < model->rowCount(); ++row) {
        const QJsonObject obj = model->getJsonObject(model->index(row, 0));
        combo->addItem(model->data(model->index(row, 1)).toString(), rowInt(obj.value(chaveId)));
    }
    *id = combo->currentData().toInt();
}

// Each combo box is filled once, when its list comes; one read of it is out
// at a time.
void Promocao::lerMenuHH()
{
    if (m_ui->comboBox_menuHH->count() > 0 || m_lendoMenu)
        return;
    m_lendoMenu = true;
    sendCall(readMenusCall(m_idPizzaria), this, [this](const QJsonDocument &lista) {
        m_lendoMenu = false;
        if (m_ui->comboBox_menuHH->count() == 0) {
            fillCombo(m_ui->comboBox_menuHH, m_menuModel, lista, QStringLiteral("id_menu"),
                      QStringLiteral("Escolha Menu..."), &m_idMenu);
        }
    });
}

void Promocao::lerTipoHH()
{
    if (m_ui->comboBox_tipoHH->count() > 0 || m_lendoTipo)
        return;
    m_lendoTipo = true;
    sendCall(readTypesCall(m_idPizzaria), this, [this](const QJsonDocument &lista) {
        m_lendoTipo = false;
        if (m_ui->comboBox_tipoHH->count() == 0) {
            fillCombo(m_ui->comboBox_tipoHH, m_tipoModel, lista, QStringLiteral("id_tipocardapio"),
                      QStringLiteral("Escolha Tipo..."), &m_idTipo);
        }
    });
}

void Promocao::lerTamanhoHH()
{
    if (m_ui->comboBox_tamanhoHH->count() > 0 || m_lendoTamanho)
        return;
    m_lendoTamanho = true;
    sendCall(readSizesCall(m_idPizzaria), this, [this](const QJsonDocument &lista) {
        m_lendoTamanho = false;
        if (m_ui->comboBox_tamanhoHH->count() == 0) {
            fillCombo(m_ui->comboBox_tamanhoHH, m_tamanhoModel, lista, QStringLiteral("id_tamanho"),
                      QStringLiteral("Escolha Tamanho..."), &m_idTamanho);
        }
    });
}

void Promocao::lerItensOnlinebyHH(int idMenu, int idTipo, int idTamanho, QString filtro, QString apiKey, ApiReply done)
{
    // The catalogue sends the configured key with every request.
    Q_UNUSED(apiKey)
    sendCall(readItemsByHappyHourCall(idMenu, idTipo, idTamanho, filtro), this, std::move(done));
}

void Promocao::mostrarItens()
{
    if (m_idMenu != 0 && m_idTipo != 0 && m_idTamanho != 0) {
        lerItensOnlinebyHH(m_idMenu, m_idTipo, m_idTamanho, m_filtro, m_client.apiKey,
                           [this](const QJsonDocument &lista) { mostrarLista(lista, true); });
        return;
    }
    mostrarLista(QJsonDocument(), false);
}

void Promocao::mostrarLista(const QJsonDocument &lista, bool pedida)
{
    // A reload resets the model, which drops the selection: the operator's
    // selection (kept by price record and column) is laid on the new list.
    const QVector<QPair<int, int>> selecionadas = celulasSelecionadas();
    m_itensModel->setJson(lista);
    selecionarCelulas(selecionadas);
    // A list that did not come is not an empty one: the next tick asks again.
    if (lista.isNull() && pedida)
        m_refresh = true;
    m_ui->tableView_hh->setColumnHidden(8, true);
    m_ui->tableView_hh->setColumnHidden(9, true);
    m_ui->tableView_hh->resizeColumnsToContents();
}

void Promocao::mostrarDataHora()
{
    m_ui->pushButton_inihh->setText(QStringLiteral("Data Inicial: ") + m_dataIni.toString(kFormatoData));
    m_ui->pushButton_fimhh->setText(QStringLiteral("Data Final: ") + m_dataFim.toString(kFormatoData));
    m_ui->timeEdit_ini->setTime(m_horaIni);
    m_ui->timeEdit_fim->setTime(m_horaFim);
}

void Promocao::on_comboBox_menuHH_activated(int index)
{
    Q_UNUSED(index)
    m_idMenu = m_ui->comboBox_menuHH->currentData().toInt();
    m_refresh = true;
}

void Promocao::on_comboBox_tipoHH_activated(int index)
{
    Q_UNUSED(index)
    m_idTipo = m_ui->comboBox_tipoHH->currentData().toInt();
    m_refresh = true;
}

void Promocao::on_comboBox_tamanhoHH_activated(int index)
{
    Q_UNUSED(index)
    m_idTamanho = m_ui->comboBox_tamanhoHH->currentData().toInt();
    m_refresh = true;
}

void Promocao::on_pushButton_filtrarHH_clicked()
{
    m_filtro = m_ui->lineEdit_filtrarHH->text();
    m_refresh = true;
}

void Promocao::on_tableView_hh_clicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const QModelIndex source = m_proxy->mapToSource(index);
    const QJsonObject row = m_itensModel->getJsonObject(source);
    ++m_escolha;

    m_ui->label_itemHH->setText(m_itensModel->data(m_itensModel->index(source.row(), 3)).toString());
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime ini = happyHourCellTime(row.value(QStringLiteral("Início")).toString(), now);
    const QDateTime fim = happyHourCellTime(row.value(QStringLiteral("Final")).toString(), now);
    m_dataIni = ini.date();
    m_horaIni = ini.time();
    m_dataFim = fim.date();
    m_horaFim = fim.time();
    mostrarDataHora();

    m_idPrecoItem = rowInt(row.value(QStringLiteral("id_precoitem")));
    m_precoPromo = happyHourStartPrice(rowText(row.value(QStringLiteral("precohh"))),
                                       rowText(row.value(QStringLiteral("preconorm"))));
    mostrarPreco();
    m_mascaraLinha = rowInt(row.value(QStringLiteral("diasemanahh")));
    marcarDias(m_mascaraLinha);
}

// The calendar opens on the date the button shows, so that closing it
// without a click keeps that date instead of jumping to another one.
void Promocao::on_pushButton_inihh_clicked()
{
    auto *calendario = new Calendario;
    calendario->setDataHora(QDateTime(m_dataIni, m_horaIni).toSecsSinceEpoch());
    connect(calendario, &QDialog::finished, this, [this, calendario] {
        m_dataIni = calendario->dataSelecionada();
        if (m_dataIni > m_dataFim) {
            m_dataIni = m_dataFim;
            showCritical(this, QStringLiteral("Erro"), QStringLiteral("Data Inválida!"));
        }
        m_ui->pushButton_inihh->setText(QStringLiteral("Data Inicial: ") + m_dataIni.toString(kFormatoData));
        qCDebug(lcMenu) << "inicio" << m_dataIni;
    });
    showModal(calendario, this);
}

void Promocao::on_pushButton_fimhh_clicked()
{
    auto *calendario = new Calendario;
    calendario->setDataHora(QDateTime(m_dataFim, m_horaFim).toSecsSinceEpoch());
    connect(calendario, &QDialog::finished, this, [this, calendario] {
        m_dataFim = calendario->dataSelecionada();
        if (m_dataFim < m_dataIni) {
            m_dataFim = m_dataIni;
            showCritical(this, QStringLiteral("Erro"), QStringLiteral("Data Inválida!"));
        }
        m_ui->pushButton_fimhh->setText(QStringLiteral("Data Final: ") + m_dataFim.toString(kFormatoData));
        qCDebug(lcMenu) << "final" << m_dataFim;
    });
    showModal(calendario, this);
}

void Promocao::on_pushButton_precopromo_clicked()
{
    editarValor(m_precoPromo, this, [this](float preco) {
        m_precoPromo = preco;
        mostrarPreco();
    });
}

void Promocao::on_pushButton_gravar_hh_clicked()
{
    // Until the write's answer is in, Gravar cannot start again. Nor while a
    // paste is writing: the items of a paste end with the paste's values,
    // and its "Ok" says that they did.
    if (m_gravando || m_colando)
        return;
    const PressHold guard = segurar(m_gravando);

    m_horaIni = m_ui->timeEdit_ini->time();
    m_horaFim = m_ui->timeEdit_fim->time();
    const int mascara = weekdayMask();
    qCDebug(lcMenu) << "Dia Semana " << mascara;

    if (m_idPrecoItem == 0) {
        showCritical(this, QStringLiteral("Erro"), QStringLiteral("Favor Selecionar Item!"));
        return;
    }
    composeDateTime();
    const ApiCall escrita
        = updateHappyHourCall(m_idPizzaria, m_idPrecoItem, static_cast<double>(m_precoPromo),
                              m_dataHoraIni.toSecsSinceEpoch(), m_dataHoraFim.toSecsSinceEpoch(), mascara);
    const int escolha = m_escolha;
    sendCall(escrita, this, [this, guard, escolha](const QJsonDocument &reply) {
        if (!writeSucceeded(reply)) {
            showCritical(this, QStringLiteral("Erro"), QStringLiteral("Erro na atualização do site online!"));
            return;
        }
        // The list shows the written item anew. The form is cleared only when
        // it still holds that item: a row the operator clicked while the
        // write was out is the one being worked on now, and stays.
        m_refresh = true;
        if (escolha != m_escolha)
            return;
        m_idPrecoItem = 0;
        m_ui->tableView_hh->clearSelection();
        m_ui->label_itemHH->setText(QStringLiteral("[item selec.]"));
        clearForm();
    });
}

void Promocao::on_pushButton_copiarHH_clicked()
{
    // The times are the ones last loaded from a row or saved, not what the
    // time editors show now; the days are the clicked row's, not the boxes'.
    composeDateTime();
    m_copiaIni = m_dataHoraIni;
    m_copiaFim = m_dataHoraFim;
    m_copiaMascara = m_mascaraLinha;
    m_copiado = true;
}

void Promocao::on_pushButton_colarHH_clicked()
{
    // Until the last write's answer is in, Colar cannot start again.
    if (m_colando)
        return;
    if (!m_copiado) {
        showCritical(this, QStringLiteral("ERRO"), QStringLiteral("Selecione antes de copiar!!!"));
        return;
    }
    if (m_ui->tableView_hh->selectionModel()->selectedIndexes().isEmpty()) {
        showCritical(this, QStringLiteral("Erro"), QStringLiteral("Nenhum item selecionado!"));
        return;
    }
    const PressHold guard = segurar(m_colando);
    confirmar(QStringLiteral("Confirme"), QStringLiteral("Colar nos itens selecionados?"), this,
              [this, guard](bool sim) {
        if (sim && colar(guard))
            return;
        m_ui->label_contador->clear();
        m_ui->label_contador->setStyleSheet(QStringLiteral("QLabel{ background-color: transparent }"));
    });
}

bool Promocao::colar(const PressHold &guard)
{
    // The selection is read once the question is answered: the list may have
    // been reloaded behind the box, and indexes taken before it would point
    // at other items or at nothing. The rows are read before the first
    // request, so that a reload while the writes are out does not move them.
    const QModelIndexList selecao = m_ui->tableView_hh->selectionModel()->selectedIndexes();
    Colagem colagem;
    colagem.inicio = m_copiaIni.toSecsSinceEpoch();
    colagem.fim = m_copiaFim.toSecsSinceEpoch();
    colagem.mascara = m_copiaMascara;
    colagem.escolha = m_escolha;
    for (const QModelIndex &index : selecao) {
        const QJsonObject row = m_itensModel->getJsonObject(m_proxy->mapToSource(index));
        colagem.alvos.append({rowInt(row.value(QStringLiteral("id_precoitem"))),
                              happyHourStartPrice(rowText(row.value(QStringLiteral("precohh"))),
                                                  rowText(row.value(QStringLiteral("preconorm"))))});
    }
    if (colagem.alvos.isEmpty()) {
        showCritical(this, QStringLiteral("Erro"), QStringLiteral("Nenhum item selecionado!"));
        return false;
    }
    m_ui->progressBar->show();
    colarProximo(colagem, 0, guard);
    return true;
}

// One write at a time, each sent once the one before was accepted. Each
// carries its target's own price record and price, taken from the paste
// itself: nothing the operator does meanwhile goes into them.
void Promocao::colarProximo(const Colagem &colagem, int feito, const PressHold &guard)
{
    const int n = colagem.alvos.size();
    if (feito == n) {
        terminarColagem(colagem, n - 1, true);
        return;
    }
    m_ui->progressBar->setValue((feito + 1) * 100 / n);
    const Alvo &alvo = colagem.alvos.at(feito);
    const ApiCall escrita = updateHappyHourCall(m_idPizzaria, alvo.idPreco, static_cast<double>(alvo.preco),
                                                colagem.inicio, colagem.fim, colagem.mascara);
    sendCall(escrita, this, [this, colagem, feito, n, guard](const QJsonDocument &reply) {
        if (!writeSucceeded(reply)) {
            terminarColagem(colagem, feito, false);
            return;
        }
        m_ui->label_contador->setText(QStringLiteral("Copiando %1 de %2").arg(feito + 1).arg(n));
        m_ui->label_contador->setStyleSheet(QStringLiteral("QLabel{ background-color: yellow }"));
        colarProximo(colagem, feito + 1, guard);
    });
}

void Promocao::terminarColagem(const Colagem &colagem, int ultimo, bool tudoOk)
{
    // The price record and price of the last item tried become the selected
    // ones, unless the operator clicked a row while the paste ran: that row
    // is the one being worked on now.
    if (m_escolha == colagem.escolha) {
        m_idPrecoItem = colagem.alvos.at(ultimo).idPreco;
        m_precoPromo = colagem.alvos.at(ultimo).preco;
    }
    m_ui->progressBar->hide();
    m_ui->label_contador->clear();
    if (tudoOk) {
        m_refresh = true;
        showInformation(this, QStringLiteral("Gravação de Dados"), QStringLiteral("Gravação de Dados Ok!!!"));
        m_copiaIni = QDateTime::currentDateTime();
        m_copiaFim = m_copiaIni;
        m_copiaMascara = 0;
        m_copiado = false;
    } else {
        showCritical(this, QStringLiteral("Erro"), QStringLiteral("Erro na gravação de dados!!!"));
    }
    m_ui->label_contador->clear();
    m_ui->label_contador->setStyleSheet(QStringLiteral("QLabel{ background-color: transparent }"));
}

void Promocao::on_tabWidget_tabBarClicked(int index)
{
    if (index == 2)
        showFeriado();
}

void Promocao::showFeriado()
{
    lerFeriadoOnline(m_idPizzaria, m_client.apiKey, [this](const QJsonDocument &lista) {
        m_feriadoDoc = lista;
        m_feriadoModel->setJson(m_feriadoDoc);
        m_ui->tableView_feriado->setColumnHidden(0, true);
        m_ui->tableView_feriado->setColumnHidden(1, true);
    });
}

void Promocao::lerFeriadoOnline(int id, QString apiKey, ApiReply done)
{
    // The catalogue sends the configured key with every request.
    Q_UNUSED(apiKey)
    sendCall(readHolidaysCall(id), this, std::move(done));
}

void Promocao::on_calendarWidget_feriado_clicked(const QDate &date)
{
    Q_UNUSED(date)
    m_ui->label_data->setText(m_ui->calendarWidget_feriado->selectedDate().toString(QStringLiteral("dd/MM")));
}

void Promocao::on_pushButton_inserir_clicked()
{
    // Until the insert's answer is in, Inserir cannot start again.
    if (m_inserindo)
        return;
    const QString descricao = m_ui->lineEdit_descricao->text();
    if (descricao.trimmed().isEmpty()) {
        showCritical(this, QStringLiteral("Erro"), QStringLiteral("Preencher descrição do feriado!!!"));
        return;
    }
    // A holiday repeats every year: only day and month are sent.
    const QString dia = m_ui->calendarWidget_feriado->selectedDate().toString(QStringLiteral("dd/MM"));
    const PressHold guard = holdPress(this, m_inserindo, m_ui->pushButton_inserir);
    sendCall(insertHolidayCall(m_idPizzaria, dia, descricao), this, [this, guard](const QJsonDocument &reply) {
        if (writeSucceeded(reply))
            m_ui->lineEdit_descricao->clear();
        else
            showCritical(this, QStringLiteral("Erro"), QStringLiteral("Erro na atualização do site online!"));
        showFeriado();
    });
}

void Promocao::on_tableView_feriado_doubleClicked(const QModelIndex &index)
{
    // One removal at a time: until its answer is in, a double click does nothing.
    if (m_removendo || !index.isValid())
        return;
    const QString dia = m_feriadoModel->data(m_feriadoModel->index(index.row(), 2)).toString();
    const PressHold guard = holdPress(this, m_removendo);
    sendCall(updateHolidayCall(m_idPizzaria, dia), this, [this, guard](const QJsonDocument &reply) {
        qCDebug(lcMenu).noquote() << replySummary(reply.object().value(QStringLiteral("message")));
        if (writeSucceeded(reply))
            showFeriado();
        else
            showCritical(this, QStringLiteral("Erro"), QStringLiteral("Erro na atualização do site online!"));
    });
}

// Besides its own flag, a guard of Gravar or Colar sets which of the two
// buttons take clicks, when it is made and when it goes.
PressHold Promocao::segurar(bool &ocupado)
{
    QPointer<Promocao> self(this);
    PressHold guard(new PressGuard(this, ocupado), [self](PressGuard *released) {
        delete released;
        if (self)
            self->mostrarBotoes();
    });
    mostrarBotoes();
    return guard;
}

void Promocao::mostrarBotoes()
{
    if (!m_ui)
        return;
    m_ui->pushButton_gravar_hh->setEnabled(!m_gravando && !m_colando);
    m_ui->pushButton_colarHH->setEnabled(!m_colando);
}

QVector<QPair<int, int>> Promocao::celulasSelecionadas() const
{
    QVector<QPair<int, int>> celulas;
    const QItemSelectionModel *selecao = m_ui->tableView_hh->selectionModel();
    if (!selecao)
        return celulas;
    for (const QModelIndex &index : selecao->selectedIndexes()) {
        const QJsonObject row = m_itensModel->getJsonObject(m_proxy->mapToSource(index));
        const int idPreco = rowInt(row.value(QStringLiteral("id_precoitem")));
        if (idPreco != 0)
            celulas.append({idPreco, index.column()});
    }
    return celulas;
}

void Promocao::selecionarCelulas(const QVector<QPair<int, int>> &celulas)
{
    QItemSelectionModel *selecao = m_ui->tableView_hh->selectionModel();
    if (!selecao || celulas.isEmpty())
        return;
    QItemSelection novas;
    for (int row = 0; row < m_proxy->rowCount(); ++row) {
        const QJsonObject object = m_itensModel->getJsonObject(m_proxy->mapToSource(m_proxy->index(row, 0)));
        const int idPreco = rowInt(object.value(QStringLiteral("id_precoitem")));
        for (const auto &celula : celulas) {
            if (celula.first == idPreco) {
                const QModelIndex index = m_proxy->index(row, celula.second);
                novas.select(index, index);
            }
        }
    }
    selecao->select(novas, QItemSelectionModel::Select);
}

void Promocao::composeDateTime()
{
    m_dataHoraIni = QDateTime(m_dataIni, m_horaIni);
    m_dataHoraFim = QDateTime(m_dataFim, m_horaFim);
}

int Promocao::weekdayMask() const
{
    int mascara = 0;
    if (m_ui->checkBox_seg_hh->isChecked())
        mascara |= Segunda;
    if (m_ui->checkBox_ter_hh->isChecked())
        mascara |= Terca;
    if (m_ui->checkBox_qua_hh->isChecked())
        mascara |= Quarta;
    if (m_ui->checkBox_qui_hh->isChecked())
        mascara |= Quinta;
    if (m_ui->checkBox_sex_hh->isChecked())
        mascara |= Sexta;
    if (m_ui->checkBox_sab_hh->isChecked())
        mascara |= Sabado;
    if (m_ui->checkBox_dom_hh->isChecked())
        mascara |= Domingo;
    return mascara;
}

void Promocao::marcarDias(int mascara)
{
    m_ui->checkBox_seg_hh->setChecked(mascara & Segunda);
    m_ui->checkBox_ter_hh->setChecked(mascara & Terca);
    m_ui->checkBox_qua_hh->setChecked(mascara & Quarta);
    m_ui->checkBox_qui_hh->setChecked(mascara & Quinta);
    m_ui->checkBox_sex_hh->setChecked(mascara & Sexta);
    m_ui->checkBox_sab_hh->setChecked(mascara & Sabado);
    m_ui->checkBox_dom_hh->setChecked(mascara & Domingo);
}

void Promocao::mostrarPreco()
{
    m_ui->pushButton_precopromo->setText(precoTexto(m_precoPromo));
}

// Today from midnight to the last second of the day, no day chosen.
void Promocao::clearForm()
{
    m_dataIni = QDate::currentDate();
    m_dataFim = m_dataIni;
    m_horaIni = QTime(0, 0, 0);
    m_horaFim = QTime(23, 59, 59);
    composeDateTime();
    mostrarDataHora();
    marcarDias(0);
}
