/*
 * Turns an item's flag bits into their display names and sets or clears a single bit.
 */
#include "menu/itemflags.h"

#include <QStringList>

QString itemFlagNames(int flags)
{
    static const struct
    {
        ItemFlag flag;
        const char *name;
    } names[] = {
        {ItemFlagNovidade, "Novidade"},
        {ItemFlagOferta, "Oferta"},
        {ItemFlagPremium, "Premium"},
        {ItemFlagSelecaoEspecial, "Sel.Especial"},
    };
    QStringList shown;
    // The order of this table, not the bit values, sets the order of the names; a bit outside the
    // four adds nothing.
    for (const auto &entry : names) {
        if (flags & entry.flag)
            shown << QString::fromLatin1(entry.name);
    }
    return shown.join(QStringLiteral(", "));
}

int withItemFlag(int flags, ItemFlag flag, bool on)
{
    return on ? (flags | flag) : (flags & ~flag);
}
