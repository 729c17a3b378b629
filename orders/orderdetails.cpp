/*
 * Turns an order header and its item rows into what the order dialog and the receipt show: item
 * column titles paired with JSON keys, header values read as text or amounts, the street line, the
 * total, and which action buttons stay enabled. orderAmountText, orderStreetLine and orderTotal
 * build on orderText and orderAmount. orderButtons applies the status word first and the last
 * item's status code afterwards.
 */
#include "orders/orderdetails.h"

#include "platform/rowvalues.h"

JsonTableModel::Header orderItemsHeader()
{
    // Each row pairs a column title with its JSON key, in the order of OrderItemColumn.
    static const char *const columns[][2] = {
        {"Qtde", "qty"},       {"Menu", "item_menu"},         {"Tamanho", "nome"},
        {"Item", "nome_item"}, {"max_item", "max_item"},      {"Obs.", "info"},
        {"tipo", "tipo"},      {"status", "status"},          {"time", "time"},
        {"data", "data"},      {"Categoria", "tipocardapio"},
    };
    JsonTableModel::Header header;
    for (const auto &column : columns) {
        header.append({{QStringLiteral("title"), QString::fromUtf8(column[0])},
                       {QStringLiteral("index"), QString::fromUtf8(column[1])}});
    }
    return header;
}

QString orderText(const QJsonObject &header, const QString &key)
{
    return rowText(header.value(key));
}

float orderAmount(const QJsonObject &header, const QString &key)
{
    return static_cast<float>(rowNumber(header.value(key)));
}

QString orderAmountText(const QJsonObject &header, const QString &key)
{
    const QJsonValue value = header.value(key);
    // Only a JSON number is reformatted; 12.5 gives "12.50", while a string value is shown as
    // sent.
    return value.isDouble() ? formatAmount(orderAmount(header, key)) : orderText(header, key);
}

QString orderStreetLine(const QJsonObject &header)
{
    QString apartment;
    const QString apto = orderText(header, QStringLiteral("apto_num"));
    // Any apto_num other than the exact text "0" adds the bracket; complemento "B" and apto "12"
    // give "(B-ap. 12)".
    if (apto != QLatin1String("0"))
        apartment = QStringLiteral("(%1-ap. %2)").arg(orderText(header, QStringLiteral("complemento")), apto);
    return QStringLiteral("Rua: %1, %2 %3")
        .arg(orderText(header, QStringLiteral("rua")), orderText(header, QStringLiteral("numero")), apartment);
}

float orderTotal(const QJsonObject &header)
{
    const float total = orderAmount(header, QStringLiteral("valor"))
        + orderAmount(header, QStringLiteral("taxa_entrega")) - orderAmount(header, QStringLiteral("desconto"));
    // valor 10 plus taxa 2 minus desconto 15 gives -3, which is shown as 0.
    return total < 0.0f ? 0.0f : total;
}

QString formatAmount(float amount)
{
    return QString::number(double(amount), 'f', 2);
}

OrderButtons orderButtons(const QString &statusWord, int lastItemStatus)
{
    OrderButtons buttons;
    if (statusWord == QLatin1String("Aprovado")) {
        buttons.aprovar = false;
    } else if (statusWord == QLatin1String("Cancelado")) {
        buttons.aprovar = false;
        buttons.cancelar = false;
        buttons.entrega = false;
    }
    // The row status can undo the word: "Cancelado" followed by OrderApproved turns entrega back
    // on.
    switch (lastItemStatus) {
    case OrderNew:
        buttons.entrega = false;
        break;
    case OrderApproved:
        buttons.aprovar = false;
        buttons.entrega = true;
        break;
    case OrderDelivered:
        buttons.aprovar = false;
        buttons.entrega = false;
        break;
    default:
        break;
    }
    return buttons;
}
