#pragma once

#include <QString>

// The restaurant record of the log-in reply: receipt header and push prefix.
struct RestaurantInfo
{
    QString nome; // "nome_da_pizzaria"
    QString endereco; // "endereco"
    QString bairro; // "bairro"
    QString cidade; // "cidade"
    QString fone1; // "fone1"
    QString cnpj; // "cnpj"
};

// The station's side of the platform: where requests go, the key they carry
// and the restaurant the log-in found. One instance for the whole process
// (platformClient()); the request core reads it and the station configures
// it from the settings file. Whether a request is in flight is the request
// queue's (apiBusy()). Everything runs on the GUI thread, so these are plain
// values.
struct PlatformClient
{
    QString host; // host of the REST base address; "localhost" is development mode
    QString apiKey; // sent as X-API-KEY with every request
    RestaurantInfo restaurant; // filled by the log-in

    void configure(const QString &newHost, const QString &newApiKey)
    {
        host = newHost;
        apiKey = newApiKey;
    }
};

PlatformClient &platformClient();
