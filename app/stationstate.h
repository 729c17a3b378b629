#pragma once

#include <QString>

#include "app/orderannouncements.h"

// The restaurant record of the log-in reply: receipt header and push prefix.
struct RestaurantInfo
{
    QString nome;       // "nome_da_pizzaria"
    QString endereco;   // "endereco"
    QString bairro;     // "bairro"
    QString cidade;     // "cidade"
    QString fone1;      // "fone1"
    QString cnpj;       // "cnpj"
};

// Process-wide flags and values that several parts of the station read: one
// instance, owned by nobody, living for the whole process. Everything runs on
// the GUI thread, so these are plain values, not locks.
struct StationState
{
    bool apiBusy = false;       // a platform request is in flight
    bool internetOk = false;    // result of the last internet probe
    int lastMessageOrder = 0;   // third field of the last broker message with four or more fields
    OrderAnnouncements orderAnnouncements;   // order numbers announced in the last seconds
    QString loginText;          // text of the log-in label
    QString domainText;         // text of the connection label
    RestaurantInfo restaurant;  // filled by the log-in
};

StationState &stationState();
