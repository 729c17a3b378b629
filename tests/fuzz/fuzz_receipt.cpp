// Fuzz target: receipt composition over any order the platform or a customer
// could produce. Every value from outside is escaped, so the receipt may
// hold no markup but the composition's own tags, whatever the header, the
// item rows or the restaurant's texts contain.
//
// Input: line 1 is "order|fontSize|addressAtEnd|nome|endereco|bairro|cidade|
// fone1|cnpj"; line 2 is the order header as JSON (anything but an object
// reads as an empty header); the rest is the item rows as JSON (anything but
// an array reads as no rows).

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "platform/platformclient.h"
#include "fuzzsupport.h"
#include "orders/orderdetails.h"
#include "orders/receipt.h"

namespace {

const QStringList kOwnTags {QStringLiteral("<strong>"), QStringLiteral("</strong>"), QStringLiteral("<br>")};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const QStringList settings = QString::fromUtf8(takeLine(&input)).split(QLatin1Char('|'));
    const QJsonObject header = QJsonDocument::fromJson(takeLine(&input)).object();
    const QJsonArray items = QJsonDocument::fromJson(input).array();

    const int order = settings.value(0).toInt();
    const int fontSize = settings.value(1).toInt();
    const bool addressAtEnd = settings.value(2) == QLatin1String("1");
    RestaurantInfo restaurant;
    restaurant.nome = settings.value(3);
    restaurant.endereco = settings.value(4);
    restaurant.bairro = settings.value(5);
    restaurant.cidade = settings.value(6);
    restaurant.fone1 = settings.value(7);
    restaurant.cnpj = settings.value(8);

    const QString receipt = composeReceipt(order, header, items, restaurant, fontSize, addressAtEnd);

    QStringList ownTags = kOwnTags;
    ownTags << QStringLiteral("<p style='font-size:%1px'>").arg(fontSize);
    fuzzCheck(onlyAllowedMarkup(receipt, ownTags), "no markup from the order or the restaurant");
    fuzzCheck(receipt.startsWith(ownTags.last() + QStringLiteral("Pedido: %1 ").arg(order)),
              "the receipt opens with the order");
    fuzzCheck(receipt.endsWith(QStringLiteral("Não é documento fiscal<br><br>")), "the receipt closes with the notice");

    // The restaurant block sits before the items or at the end, as asked.
    const QString block = receiptAddressBlock(header, restaurant, fontSize, orderStreetLine(header),
                                              orderAmount(header, QStringLiteral("desconto")), orderTotal(header));
    const QString caption = QStringLiteral("<br><strong>Qtde |Item |Tamanho |Obs.<br></strong>");
    const QString notice = QStringLiteral("</strong>Não é documento fiscal<br><br>");
    if (addressAtEnd)
        fuzzCheck(receipt.endsWith(QStringLiteral("-----------------<br>") + block + notice),
                  "the address block at the end");
    else
        fuzzCheck(receipt.contains(block + caption), "the address block before the items");

    // One receipt line per item row.
    const QVector<ReceiptItemLine> composedLines = [&] {
        JsonTableModel model(orderItemsHeader());
        model.setJson(QJsonDocument(items));
        return receiptItemLines(model);
    }();
    fuzzCheck(composedLines.size() == items.size(), "one line per item row");
    for (const ReceiptItemLine &line : composedLines) {
        fuzzCheck(line.html.endsWith(QLatin1String("<br>")), "an item line ends its line");
        fuzzCheck(receipt.contains(line.html), "every item line is printed");
    }
    return 0;
}
