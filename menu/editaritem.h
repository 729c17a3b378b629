#pragma once

#include <QDialog>
#include <QJsonDocument>
#include <QString>

#include "platform/catalogue.h"
#include "widgets/pressguard.h"

class JsonTableModel;

namespace Ui {
class EditarItem;
}

// The dialog in which one menu item is edited, or saved as a new item of the
// chosen menu (duplicate). The item manager fills it with preparar and
// setDados and opens it; the type and size lists are asked for by preparar
// and fill their boxes when they come. Ok validates the form, makes sure a
// new item code is not taken yet and writes the item to the platform,
// closing only when the platform accepted it; until the last answer is in,
// Ok cannot start again. Nothing reaches the platform before Ok passes, and
// no answer is waited for: an answer that comes after the dialog is gone is
// dropped.
class EditarItem : public QDialog
{
    Q_OBJECT

public:
    explicit EditarItem(QWidget *parent = nullptr);
    ~EditarItem() override;

    // `id` is the item's `id_cardapio`; 0 makes Ok insert a new item.
    void preparar(int idPizzaria, int id, int idMenu, QString menu, int mascara);
    void setDados(QString sku, QString nome, QString descr, QString tipo, QString tamanho, float preco, int idPrecoItem,
                  int idItemCardapio, int semana, int info_cardapio);

public slots:
    // `done` gets true when the code is already used by an item; false for an
    // empty code (at once, without asking) and when the check itself fails.
    void checarSku(int idPizzaria, QString sku, WriteReply done);
    // Edit when `id` is not 0, insert otherwise; `done` gets true when the
    // platform accepted it.
    void gravarItem(int id, int idPizzaria, QString sku, QString nome, QString descr, int tipo, int tamanho,
                    float preco, int menu, int idPrecoItem, int idItemCardapio, int semana, int mascara,
                    int info_cardapio, WriteReply done);
    void on_pushButton_preco_clicked();
    void on_pushButton_ok_clicked();
    void on_checkBox_novidade_clicked(bool checked);
    void on_checkBox_oferta_clicked(bool checked);
    void on_checkBox_premium_clicked(bool checked);
    void on_checkBox_selespec_clicked(bool checked);

private:
    // What Ok saves: the form as it was when Ok was pressed.
    struct Gravacao
    {
        QString sku;
        QString nome;
        QString descr;
        int tipo = 0;
        int tamanho = 0;
        float preco = 0.0f;
        int infoCardapio = 0;
    };

    void mostrarPreco();
    // The boxes' entry named by setDados, once the lists are in.
    void selecionarTipoTamanho();
    void gravar(const Gravacao &dados, const PressHold &guard);

    Ui::EditarItem *m_ui;
    int m_idPizzaria = 0;
    int m_id = 0;
    int m_mascara = 0;
    int m_idMenu = 0;
    int m_idPrecoItem = 0;
    int m_idItemCardapio = 0;
    int m_semana = 0;
    int m_infoCardapio = 0;
    QString m_skuInicial;
    QString m_tipoInicial;
    QString m_tamanhoInicial;
    bool m_tiposLidos = false;
    bool m_tamanhosLidos = false;
    float m_preco = 0.0f;
    bool m_gravando = false; // Ok is waiting for the platform
    QJsonDocument m_tipos;
    QJsonDocument m_tamanhos;
    JsonTableModel *m_modelTipos = nullptr;
    JsonTableModel *m_modelTamanhos = nullptr;
};
