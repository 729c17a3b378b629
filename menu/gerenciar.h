#pragma once

#include <QDialog>
#include <QJsonDocument>
#include <QModelIndex>
#include <QString>
#include <QTimer>
#include <QVector>

#include "platform/catalogue.h"
#include "widgets/pressguard.h"

class EditarItem;
class JsonTableModel;
class QProgressBar;
class QSortFilterProxyModel;
class QTableView;

namespace Ui {
class Gerenciar;
}

// The item manager: the operator picks a menu (and optionally a type, a size
// and a text filter) and sees its items on sale and paused, pauses or resumes
// them, changes a price by double click, edits or duplicates an item and opens
// the promotions. The combo boxes are filled and the tables reloaded by a one
// second timer, so every change only marks a reload as pending and the
// platform is asked at most once a second. No request is waited for: each
// answer is handled when it comes (an answer that comes after the dialog is
// gone is dropped), and an action whose writes are out cannot start again
// until their answers are in. The keypad, the editor and the promotions open
// without waiting either; what follows them runs when they close, and they
// go when the manager goes.
class PlatformClient;

class Gerenciar : public QDialog
{
    Q_OBJECT

public:
    explicit Gerenciar(const PlatformClient &client, QWidget *parent = nullptr);
    ~Gerenciar() override;

    // Must be called before the dialog runs.
    void setIdPizzaria(int idPizzaria);

public slots:
    void task();
    void lerMenu();
    void lerTipo();
    void lerTamanho();
    void AtualizarTela();
    // The list of a menu's items; `done` gets the reply (null on failure).
    void lerZPMenuItensbyStatus(int id, int tipo, int tamanho, int status, QString filtro, QString apiKey,
                                ApiReply done);
    void lerZPMenuItensbyStatus2(int id, QString tipo, QString tamanho, int status, QString filtro, QString apiKey,
                                 ApiReply done);
    // The writes; `done` gets true when the platform accepted them.
    void AtualizaPreco(int id, float preco, WriteReply done);
    void AtualizaAtivo(int id, int ativo, WriteReply done);
    void on_pushButton_pausar_clicked();
    void on_pushButton_venda_clicked();
    void on_comboBox_menu_textActivated(const QString &text);
    void on_comboBox_tipo_textActivated(const QString &text);
    void on_comboBox_tamanho_textActivated(const QString &text);
    void on_pushButton_filtro_clicked();
    void on_tableView_ativos_clicked(const QModelIndex &index);
    void on_tableView_ativos_doubleClicked(const QModelIndex &index);
    void on_pushButton_item_clicked();
    void on_pushButton_editar_clicked();
    void on_pushButton_promocoes_clicked();
    void on_tabWidget_tabBarClicked(int index);
    void enableWidgets(int tab, bool enable);
    void limparSel();

private:
    // The row last clicked in the active-items table; no item is selected
    // while idCardapio is 0.
    struct SelectedItem
    {
        int idCardapio = 0;
        int idPrecoItem = 0;
        int maskCardapio = 0;
        int idItemCardapio = 0;
        int diaSemana = 0;
        int infoCardapio = 0;
        QString sku;
        QString nome;
        QString descricao;
        QString tipo;
        QString tamanho;
        float preco = 0.0f;
    };

    void setSelectedItemsStatus(QTableView *table, JsonTableModel *model, QSortFilterProxyModel *proxy,
                                QProgressBar *bar, int status);
    // Writes status `status` for ids[feito..] one after the other, stopping at
    // the first failure; `guard` holds the run until the last answer.
    void mudarProximo(const QVector<int> &ids, int feito, int status, QProgressBar *bar, int aba,
                      const PressHold &guard);
    void terminarMudanca(bool ok, QProgressBar *bar, int aba);
    // A list answer for tab `aba`.
    void mostrarLista(int aba, const QJsonDocument &lista);
    void mostrarItens(QTableView *table, JsonTableModel *model, QSortFilterProxyModel *proxy);
    // An editor filled with the selected item (`id` 0: saved as a new
    // item), not yet shown; none, after telling the operator, when no item is
    // selected.
    EditarItem *criarEditor(int id);

    Ui::Gerenciar *m_ui;
    const PlatformClient &m_client;
    int m_idPizzaria = 0;
    int m_idMenu = 0;
    int m_idTipo = 0;
    int m_idTamanho = 0;
    QString m_menu;
    QString m_tipo;
    QString m_tamanho;
    QString m_filtro;
    int m_ultimaAba = -1;
    bool m_atualizar = false;
    SelectedItem m_sel;
    // A read of this combo box's list is out.
    bool m_lendoMenu = false;
    bool m_lendoTipo = false;
    bool m_lendoTamanho = false;
    // Pause/resume, or a price write, waits for the platform.
    bool m_mudando = false;
    bool m_gravandoPreco = false;

    QJsonDocument m_menus;
    QJsonDocument m_tipos;
    QJsonDocument m_tamanhos;
    JsonTableModel *m_modelMenus = nullptr;
    JsonTableModel *m_modelTipos = nullptr;
    JsonTableModel *m_modelTamanhos = nullptr;

    QJsonDocument m_ativos;
    QJsonDocument m_pausados;
    JsonTableModel *m_modelAtivos = nullptr;
    JsonTableModel *m_modelPausados = nullptr;
    QSortFilterProxyModel *m_proxyAtivos = nullptr;
    QSortFilterProxyModel *m_proxyPausados = nullptr;

    QTimer m_timer;
};
