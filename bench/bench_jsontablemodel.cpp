// How fast JsonTableModel fills and sorts a large item list: 10,000 item
// records (the shape of the item manager's reply) are loaded with setJson and
// sorted through a QSortFilterProxyModel by a text column and by a number
// column. Prints the median of several runs in milliseconds, one result per
// line as "<name> <value> <unit>", for bench/run to tabulate. Also tells
// whether the number column came out in numeric order: the model shows
// numbers as text, so the proxy compares them as text.

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSortFilterProxyModel>

#include "platform/jsontablemodel.h"

namespace {

constexpr int kRows = 10000;
constexpr int kRuns = 7;

QJsonDocument itemRows()
{
    // Fixed seed: every run measures the same data.
    QRandomGenerator random(20261212);
    static const char *const words[]
        = {"Pizza", "Calabresa", "Margherita", "Portuguesa", "Frango",    "Catupiry", "Quatro Queijos", "Napolitana",
           "Atum",  "Bacon",     "Palmito",    "Brócolis",   "Chocolate", "Banana",   "Refrigerante"};
    const int wordCount = int(sizeof(words) / sizeof(words[0]));
    QJsonArray rows;
    for (int i = 0; i < kRows; ++i) {
        const QString name = QStringLiteral("%1 %2 %3")
                                 .arg(QString::fromUtf8(words[random.bounded(wordCount)]),
                                      QString::fromUtf8(words[random.bounded(wordCount)]))
                                 .arg(random.bounded(1000));
        const double price = random.bounded(100000) / 100.0; // 0.00 .. 999.99
        rows.append(QJsonObject {
            {"id", QStringLiteral("SKU%1").arg(i, 5, 10, QLatin1Char('0'))},
            {"nome_item", name},
            {"descricao_item", QStringLiteral("Descrição do item %1 com ingredientes variados").arg(i)},
            {"preco", price},
            {"dia_semana", 127},
            {"tipocardapio", QString::fromUtf8(words[i % wordCount])},
            {"nome", (i % 3) ? QStringLiteral("Grande") : QStringLiteral("Média")},
            {"id_cardapio", 1000 + i},
            {"id_precoitem", 5000 + i},
            {"id_tamanho", i % 3 + 1},
            {"id_tipocardapio", i % wordCount + 1},
            {"mask_cardapio", 0},
            {"id_itemcardapio", 9000 + i},
            {"info_cardapio", i % 16},
        });
    }
    return QJsonDocument(rows);
}

JsonTableModel::Header itemHeader()
{
    return {{{"title", "Código"}, {"index", "id"}},
            {{"title", "Item"}, {"index", "nome_item"}},
            {{"title", "Descrição"}, {"index", "descricao_item"}},
            {{"title", "Preço"}, {"index", "preco"}},
            {{"title", "Tipo"}, {"index", "tipocardapio"}},
            {{"title", "Tamanho"}, {"index", "nome"}}};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds of one proxy sort by `column`, on a fresh proxy so no run
// profits from the order a previous one left.
double timeSort(JsonTableModel &model, int column, bool *numericOrder = nullptr)
{
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    QElapsedTimer timer;
    timer.start();
    proxy.sort(column, Qt::AscendingOrder);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (numericOrder) {
        *numericOrder = true;
        double previous = -1;
        for (int row = 0; row < proxy.rowCount(); ++row) {
            const double value = proxy.data(proxy.index(row, column)).toString().toDouble();
            if (value < previous) {
                *numericOrder = false;
                break;
            }
            previous = value;
        }
    }
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QJsonDocument document = itemRows();
    JsonTableModel model(itemHeader());

    std::vector<double> load, byText, byNumber;
    bool numericOrder = true;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        model.setJson(document);
        load.push_back(timer.nsecsElapsed() / 1e6);
        byText.push_back(timeSort(model, 1));
        byNumber.push_back(timeSort(model, 3, &numericOrder));
    }

    std::printf("jsontablemodel.setJson_%d_rows %.3f ms\n", kRows, median(load));
    std::printf("jsontablemodel.sort_text_%d_rows %.3f ms\n", kRows, median(byText));
    std::printf("jsontablemodel.sort_number_%d_rows %.3f ms\n", kRows, median(byNumber));
    std::printf("jsontablemodel.sort_number_numeric_order %s -\n", numericOrder ? "yes" : "no(lexical)");
    return 0;
}
