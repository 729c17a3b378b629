#pragma once

// The critical box "Erro de Internet!!!" (title "Internet", one OK button)
// of the actions that need the platform while the station's last internet
// probe failed: opening an order from the list, and the order dialog's
// status and print actions.
void warnNoInternet();
