/*
 * Builds the order receipt as one HTML text from the order header, the item rows and the
 * restaurant record. esc() escapes and truncates each outside value before it enters the markup.
 * composeReceipt() writes the heading, then the address block from receiptAddressBlock() before or
 * after the item lines from receiptItemLines(). It closes with a fixed footer. The item rows pass
 * through a JsonTableModel, so the lines read the same columns as a model built with
 * orderItemsHeader().
 */
#include "orders/receipt.h"

#include <QJsonDocument>

#include "orders/orderdetails.h"
#include "platform/jsontablemodel.h"
#include "platform/rowvalues.h"

namespace {

const QString kSeparator = QStringLiteral("-----------------<br>");
const QString kBoldOn = QStringLiteral("<strong>");
const QString kBoldOff = QStringLiteral("</strong>");

// Opens a paragraph of the given pixel size: 12 gives "<p style='font-size:12px'>".
QString fontParagraph(int fontSize)
{
    return QStringLiteral("<p style='font-size:%1px'>").arg(fontSize);
}

// The longest text a receipt takes from one field: a 50 KB note must not
// print metres of paper, while a long instruction (a few hundred
// characters) prints whole. About 24 lines of an 80 mm roll.
constexpr int kFieldMaxChars = 1000;

// Cuts before escaping, so the cut never splits an entity such as "&amp;". A 1500-character note
// becomes its first 1000 characters, escaped, plus one ellipsis character.
QString esc(const QString &value)
{
    if (value.size() <= kFieldMaxChars)
        return value.toHtmlEscaped();
    return value.left(kFieldMaxChars).toHtmlEscaped() + QChar(0x2026);
}

// Reads the header field as text through orderText, then escapes and truncates it like any other
// value.
QString headerEsc(const QJsonObject &header, const char *key)
{
    return esc(orderText(header, QString::fromLatin1(key)));
}

} // namespace

// groupKey holds the previous row's "time" value and starts at 0, so the first row with a non-zero
// key gets no break. Keys 5, 5, 7 give: row one starts a group; row two joins it and, if tipo is
// 0, shows no quantity; row three starts a new group preceded by "<br>".
QVector<ReceiptItemLine> receiptItemLines(const JsonTableModel &items)
{
    QVector<ReceiptItemLine> lines;
    qint64 groupKey = 0;
    for (int row = 0; row < items.rowCount(); ++row) {
        // text reads a displayed cell by column; integer reads a field of the row's JSON object
        // through rowInteger.
        auto text = [&](int column) { return items.data(items.index(row, column)).toString(); };
        const QJsonObject values = items.getJsonObject(items.index(row, 0));
        auto integer = [&](const char *key) { return rowInteger(values.value(QLatin1String(key))); };

        ReceiptItemLine line;
        line.quantity = text(ItemQty);
        const qint64 kind = integer("tipo");
        const qint64 key = integer("time");
        QString groupBreak;
        if (key == groupKey) {
            // Only main rows (tipo 0) that continue a group lose their quantity; added parts keep
            // theirs.
            if (kind == 0)
                line.quantity = QStringLiteral("   ");
        } else {
            if (groupKey != 0)
                groupBreak = QStringLiteral("<br>");
            groupKey = key;
        }
        line.size = kind == 0 ? text(ItemSize) : QString();
        QString fraction;
        // An item allowing two or more parts gets a fraction whose denominator is the parts
        // column, as in "(1/2)". Without a fraction the item text starts with a space.
        if (integer("max_item") >= 2 && kind == 0)
            fraction = QStringLiteral("(1/%1)").arg(text(ItemParts));
        line.item = QStringLiteral("%1 %2").arg(fraction, text(ItemName));
        line.menu = text(ItemMenu);
        line.remark = text(ItemRemark);
        line.category = text(ItemCategory);

        // Main rows put the item in parentheses before the size; other rows show size, then item.
        // Quantity "1", category "Pizza", item "(1/2) Calabresa", size "G" and an empty remark
        // give "1 Pizza:((1/2) Calabresa) G ()<br>".
        const QString pattern
            = kind == 0 ? QStringLiteral("%1 %2:(%3) %4 (%5)<br>") : QStringLiteral("%1 %2:%3 %4 (%5)<br>");
        // The values are escaped only here; the struct fields stay plain.
        line.html = groupBreak
            + (kind == 0 ? pattern.arg(esc(line.quantity), esc(line.category), esc(line.item), esc(line.size),
                                       esc(line.remark))
                         : pattern.arg(esc(line.quantity), esc(line.category), esc(line.size), esc(line.item),
                                       esc(line.remark)));
        lines.append(line);
    }
    return lines;
}

// Writes the restaurant lines in bold, a separator, the customer and address, an optional CPF,
// another separator, then the bold amounts and the payment line.
QString receiptAddressBlock(const QJsonObject &header, const RestaurantInfo &restaurant, int fontSize,
                            const QString &endereco, float desconto, float total)
{
    QString block = fontParagraph(fontSize) + kBoldOn;
    // All five values are put in at once, so a "%3" inside a name stays text.
    block += QStringLiteral("%1<br>%2<br>%3-%4<br>Fone:%5<br>")
                 .arg(esc(restaurant.nome), esc(restaurant.endereco), esc(restaurant.bairro), esc(restaurant.cidade),
                      esc(restaurant.fone1));
    // The CNPJ line is printed only for values longer than five characters, so an empty or very
    // short value is left out.
    if (restaurant.cnpj.size() > 5)
        block += QStringLiteral("CNPJ: %1<br>").arg(esc(restaurant.cnpj));
    block += kBoldOff + kSeparator;
    block += QStringLiteral("%1<br>Fone: %2<br>").arg(headerEsc(header, "nome_user"), headerEsc(header, "userfone"));
    block += QStringLiteral("%1<br>").arg(esc(endereco));
    // Optional lines are tested on the raw text but printed escaped.
    if (!orderText(header, QStringLiteral("complemento")).isEmpty())
        block += QStringLiteral("%1<br>").arg(headerEsc(header, "complemento"));
    block += QStringLiteral("%1-%2<br>").arg(headerEsc(header, "bairro"), headerEsc(header, "cidade"));
    if (!orderText(header, QStringLiteral("referencia")).isEmpty())
        block += QStringLiteral("Referência: %1<br>").arg(headerEsc(header, "referencia"));
    // This line is always printed, even when the final note is empty.
    block += QStringLiteral("Obs. final: %1<br>").arg(headerEsc(header, "info_final"));

    QString payment;
    const QString mode = orderText(header, QStringLiteral("modopag"));
    // "Dinheiro" and the card mode must match exactly, while "pix" matches in any case through
    // toUpper. Any other mode leaves payment empty, which still prints an empty line.
    if (mode == QLatin1String("Dinheiro")) {
        payment = QStringLiteral("Pagamento em Dinheiro ");
        if (!orderText(header, QStringLiteral("troco_txt")).isEmpty())
            payment += QStringLiteral("Troco para %1").arg(headerEsc(header, "troco_txt"));
    } else if (mode == QStringLiteral("Máquina de Cartão")) {
        payment = QStringLiteral("Máquina de Cartão: %1").arg(headerEsc(header, "descricao"));
    } else if (mode.toUpper() == QLatin1String("PIX")) {
        payment = QStringLiteral("TRANSFERÊNCIA PIX");
    }

    if (!orderText(header, QStringLiteral("cpf")).isEmpty())
        block += QStringLiteral("CPF: %1<br>").arg(headerEsc(header, "cpf"));
    block += kSeparator + kBoldOn;
    // Valor comes from the header and is formatted. The discount line appears only when the
    // discount is positive. The delivery fee is printed as the header's own text, escaped but not
    // reformatted. Total is the value the caller passes.
    block += QStringLiteral("Valor: R$%1<br>").arg(formatAmount(orderAmount(header, QStringLiteral("valor"))));
    if (desconto > 0.0f)
        block += QStringLiteral("Desconto: R$%1<br>").arg(formatAmount(desconto));
    block += QStringLiteral("Taxa de Entrega: R$%1<br>")
                 .arg(esc(orderAmountText(header, QStringLiteral("taxa_entrega"))));
    block += QStringLiteral("Total: R$%1<br>").arg(formatAmount(total));
    block += QStringLiteral("%1<br>").arg(payment);
    return block;
}

QString composeReceipt(int order, const QJsonObject &header, const QJsonArray &items, const RestaurantInfo &restaurant,
                       int fontSize, bool addressAtEnd)
{
    // Street, discount and total are computed once and serve either placement of the address
    // block.
    const QString street = orderStreetLine(header);
    const float desconto = orderAmount(header, QStringLiteral("desconto"));
    const float total = orderTotal(header);

    QString receipt = QStringLiteral("%1Pedido: %2 ").arg(fontParagraph(fontSize), QString::number(order));
    receipt += headerEsc(header, "horario");
    receipt += QStringLiteral("<br>Entrega: %1<br>").arg(headerEsc(header, "limite"));
    if (!addressAtEnd)
        receipt += receiptAddressBlock(header, restaurant, fontSize, street, desconto, total);
    receipt += QStringLiteral("<br>%1Qtde |Item |Tamanho |Obs.<br>%2").arg(kBoldOn, kBoldOff);

    // The model is built with orderItemsHeader() so the column indices receiptItemLines() uses
    // match the JSON rows.
    JsonTableModel model(orderItemsHeader());
    model.setJson(QJsonDocument(items));
    for (const ReceiptItemLine &line : receiptItemLines(model))
        receipt += line.html;

    if (addressAtEnd)
        receipt += kSeparator + receiptAddressBlock(header, restaurant, fontSize, street, desconto, total);
    // The footer line is written the same way whichever placement was chosen.
    receipt += kBoldOff + QStringLiteral("Não é documento fiscal<br><br>");
    return receipt;
}
