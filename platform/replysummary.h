#pragma once

#include <QJsonDocument>
#include <QJsonValue>
#include <QString>

// What the log may show of a platform reply or a request body: its shape,
// never its contents. Replies carry customers' names, phones, CPF and
// addresses, and tokens; the log keeps them for two weeks. So keys, the
// sizes of texts and the ids (integers under a key "id", "id_..." or
// "..._id") are shown, and true, false and null; every other text becomes
// "*" and its length, every other number "#". Lists show each of their
// elements the same way. A null document gives an empty text, as its JSON
// does.
//
//   {"id_pedido":1001,"nome_user":"Ana Lima","status":true,"valor":58.9}
//   -> {"id_pedido":1001,"nome_user":"*8","status":true,"valor":#}
QString replySummary(const QJsonDocument &document);
QString replySummary(const QJsonValue &value);
