#pragma once

#include <QLoggingCategory>

// The AMQP layer's logging category: connections, channels, frames.
Q_DECLARE_LOGGING_CATEGORY(lcAmqp)
