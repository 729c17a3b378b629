#pragma once

#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QJsonDocument>
#include <QModelIndex>
#include <QPair>
#include <QString>
#include <QTime>
#include <QTimer>
#include <QVector>

#include "platform/catalogue.h"
#include "platform/jsontablemodel.h"
#include "widgets/pressguard.h"

class QComboBox;
class QSortFilterProxyModel;

namespace Ui {
class Promocao;
}

// The promotions dialog, opened from the item manager for one restaurant. Its
// "Happy Hour" tab gives menu items a promotional price valid between two
// dates and times on chosen week days, one item at a time (Gravar) or by
// copying one item's window onto many rows (Copiar, Colar). Its "Feriados" tab
// lists, inserts and removes the restaurant's holidays. The free-delivery tab
// is shown disabled. A 1000 ms timer fills the filter combo boxes and reloads
// the item list when a filter changed, so the operator never waits on a
// request from inside a click on a combo box. No request is waited for: each
// answer is handled when it comes (an answer that comes after the dialog is
// gone is dropped), a write and the reload after it are chained in that
// order, and an action whose writes are out cannot start again until their
// answers are in. While a paste writes, Gravar is off too: both write the
// same items, and a paste's items get the paste's values only.
class PlatformClient;

class Promocao : public QDialog
{
    Q_OBJECT
public:
    explicit Promocao(const PlatformClient &client, QWidget *parent = nullptr);
    ~Promocao() override;

    void setIdPizzaria(int idPizzaria);

public slots:
    void task();
    void lerMenuHH();
    void lerTipoHH();
    void lerTamanhoHH();
    // The happy-hour list; `done` gets the reply (null on failure).
    void lerItensOnlinebyHH(int idMenu, int idTipo, int idTamanho, QString filtro, QString apiKey, ApiReply done);
    void mostrarItens();
    void mostrarDataHora();
    void on_comboBox_menuHH_activated(int index);
    void on_comboBox_tipoHH_activated(int index);
    void on_comboBox_tamanhoHH_activated(int index);
    void on_pushButton_filtrarHH_clicked();
    void on_tableView_hh_clicked(const QModelIndex &index);
    void on_pushButton_inihh_clicked();
    void on_pushButton_fimhh_clicked();
    void on_pushButton_precopromo_clicked();
    void on_pushButton_gravar_hh_clicked();
    void on_pushButton_copiarHH_clicked();
    void on_pushButton_colarHH_clicked();

    // Holidays.
    void on_tabWidget_tabBarClicked(int index);
    void showFeriado();
    // The holiday list; `done` gets the reply (null on failure).
    void lerFeriadoOnline(int id, QString apiKey, ApiReply done);
    void on_calendarWidget_feriado_clicked(const QDate &date);
    void on_pushButton_inserir_clicked();
    void on_tableView_feriado_doubleClicked(const QModelIndex &index);

private:
    // One combo box filler: the list reply, its model, the key of the id,
    // the first entry and where the chosen id goes.
    void fillCombo(QComboBox *combo, JsonTableModel *model, const QJsonDocument &lista, const QString &chaveId,
                   const QString &primeira, int *id);
    void composeDateTime();
    // The item list as it came (null: not come), the selection kept.
    void mostrarLista(const QJsonDocument &lista, bool pedida);
    // One paste target: its price record and the price it gets.
    struct Alvo
    {
        int idPreco;
        float preco;
    };
    // A paste: its targets, the window Copiar took, and the row choice
    // (m_escolha) when the paste began.
    struct Colagem
    {
        QVector<Alvo> alvos;
        qint64 inicio = 0;
        qint64 fim = 0;
        int mascara = 0;
        int escolha = 0;
    };
    // Starts the paste onto the rows selected now, once the operator said
    // yes; false (after telling the operator) when none is left to paste on.
    bool colar(const PressHold &guard);
    // Pastes onto the targets from `feito` on, one after the other, stopping
    // at the first failure; `guard` holds Colar until the last answer.
    void colarProximo(const Colagem &colagem, int feito, const PressHold &guard);
    // `ultimo` is the index of the last target tried.
    void terminarColagem(const Colagem &colagem, int ultimo, bool tudoOk);
    // The guard of Gravar (m_gravando) or Colar (m_colando).
    PressHold segurar(bool &ocupado);
    void mostrarBotoes();
    int weekdayMask() const;
    void marcarDias(int mascara);
    void mostrarPreco();
    void clearForm();
    // The selected cells as (id_precoitem, column) pairs, and the same cells
    // selected again in the list as it is now.
    QVector<QPair<int, int>> celulasSelecionadas() const;
    void selecionarCelulas(const QVector<QPair<int, int>> &celulas);

    Ui::Promocao *m_ui;
    const PlatformClient &m_client;
    int m_idPizzaria = 0;
    int m_idMenu = 0;
    int m_idTipo = 0;
    int m_idTamanho = 0;
    QString m_filtro;
    bool m_refresh = false;
    // Gravar or Colar is waiting for the platform.
    bool m_gravando = false;
    bool m_colando = false;
    // A holiday insert or removal waits for the platform.
    bool m_inserindo = false;
    bool m_removendo = false;
    // A read of this combo box's list is out.
    bool m_lendoMenu = false;
    bool m_lendoTipo = false;
    bool m_lendoTamanho = false;

    QDate m_dataIni;
    QDate m_dataFim;
    QTime m_horaIni;
    QTime m_horaFim;
    QDateTime m_dataHoraIni;
    QDateTime m_dataHoraFim;

    int m_idPrecoItem = 0;
    float m_precoPromo = 0;
    int m_mascaraLinha = 0;
    // Counts the operator's row clicks: an answer compares it with the count
    // of when its action began, to know whether the form still holds the row
    // the action was for.
    int m_escolha = 0;

    // What Copiar took, for Colar.
    QDateTime m_copiaIni;
    QDateTime m_copiaFim;
    int m_copiaMascara = 0;
    bool m_copiado = false;

    JsonTableModel *m_menuModel = nullptr;
    JsonTableModel *m_tipoModel = nullptr;
    JsonTableModel *m_tamanhoModel = nullptr;
    JsonTableModel *m_itensModel = nullptr;
    QSortFilterProxyModel *m_proxy = nullptr;
    JsonTableModel *m_feriadoModel = nullptr;
    QJsonDocument m_feriadoDoc;

    QTimer m_timer;
};
