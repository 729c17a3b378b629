#pragma once

#include <QString>

// The flag bits of a menu item (`info_cardapio`): what the item editor's
// check boxes set and what the item tables show by name. One bit each; other
// bits the platform might send mean nothing to the station.
enum ItemFlag {
    ItemFlagNovidade = 1,
    ItemFlagOferta = 2,
    ItemFlagPremium = 4,
    ItemFlagSelecaoEspecial = 8,
};

// The names of the flags set in `flags`, lowest bit first, joined by ", "
// ("Novidade, Premium" for 5); empty when none of the four bits is set.
QString itemFlagNames(int flags);

// `flags` with `flag` set when `on` is true and cleared otherwise. Setting and
// clearing (rather than adding and subtracting the bit value) keeps every
// other bit as it was, also when the box and the flags disagreed before.
int withItemFlag(int flags, ItemFlag flag, bool on);
