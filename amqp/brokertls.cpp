#include "amqp/brokertls.h"

bool brokerUsesTls(quint16 port, const QByteArray &forced)
{
    const QByteArray value = forced.trimmed();
    if (value == "1")
        return true;
    if (value == "0")
        return false;
    return port == kAmqpsPort;
}
