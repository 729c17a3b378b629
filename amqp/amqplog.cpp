#include "amqp/amqplog.h"

Q_LOGGING_CATEGORY(lcAmqp, "zelpato.amqp")
