#pragma once

#include <QByteArray>
#include <QString>

#include <amqp.h>

// The TLS side of a connection attempt, for the connection thread only.
// A TLS socket made here verifies the broker's certificate chain against the
// system's CA store plus an optional private CA, and the certificate's name
// against the host the client was given; a failed check ends the handshake.
// The socket's TLS context is its own, so what the check found is kept per
// attempt in a TlsVerification owned by the caller.
struct TlsVerification
{
    long error = 0; // first X509_V_ERR_* met in the chain, 0 when none
};

// Makes a rabbitmq-c TLS socket on `conn` for `host`, trusting `caFile` (a
// PEM file; empty for none) beside the system's CA store. Returns null and
// sets `why` when that cannot be done. `verification` must outlive the
// socket's opening.
amqp_socket_t *newVerifyingTlsSocket(amqp_connection_state_t conn, const QByteArray &host, const QByteArray &caFile,
                                     TlsVerification *verification, QString *why);

// Why the TLS handshake failed with rabbitmq-c's `status`: the certificate
// check's finding ("certificate expired", "unknown CA or self-signed
// certificate (...)", "host name mismatch: ...") when there is one, else
// "TLS error: " and the TLS library's last error, or rabbitmq-c's. Clears
// the thread's TLS error queue.
QString describeTlsFailure(const TlsVerification &verification, int status, const QByteArray &host);
