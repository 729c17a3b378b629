#include "amqp/amqptls.h"

#include <QFile>
#include <QFileInfo>

#include <amqp_ssl_socket.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace {

int verificationIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// OpenSSL's verify callback: keeps the first error of the chain for the log
// and leaves the verdict as OpenSSL found it.
int noteVerification(int ok, X509_STORE_CTX *store)
{
    if (ok)
        return ok;
    auto *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto *verification = ssl
        ? static_cast<TlsVerification *>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), verificationIndex()))
        : nullptr;
    if (verification && verification->error == X509_V_OK)
        verification->error = X509_STORE_CTX_get_error(store);
    return ok;
}

QString lastTlsLibraryError()
{
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0)
        return QString();
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace

amqp_socket_t *newVerifyingTlsSocket(amqp_connection_state_t conn, const QByteArray &host, const QByteArray &caFile,
                                     TlsVerification *verification, QString *why)
{
    *verification = TlsVerification();
    ERR_clear_error();
    amqp_socket_t *socket = amqp_ssl_socket_new(conn);
    auto *context = socket ? static_cast<SSL_CTX *>(amqp_ssl_socket_get_context(socket)) : nullptr;
    if (!context) {
        *why = QStringLiteral("cannot set up TLS: %1").arg(lastTlsLibraryError());
        return nullptr;
    }
    amqp_ssl_socket_set_verify_peer(socket, 1);
    // The name is checked below, addresses included; rabbitmq-c's own check
    // takes an address for a name and would refuse a certificate issued for
    // the address.
    amqp_ssl_socket_set_verify_hostname(socket, 0);
    if (SSL_CTX_set_default_verify_paths(context) != 1) {
        *why = QStringLiteral("cannot read the system's CA store: %1").arg(lastTlsLibraryError());
        return nullptr;
    }
    if (!caFile.isEmpty() && amqp_ssl_socket_set_cacert(socket, caFile.constData()) != AMQP_STATUS_OK) {
        const QString file = QFile::decodeName(caFile);
        lastTlsLibraryError();
        *why = QFileInfo(file).isReadable() ? QStringLiteral("no CA certificate in %1").arg(file)
                                            : QStringLiteral("cannot read the CA file %1").arg(file);
        return nullptr;
    }
    // The name check is part of the chain check, so a mismatch fails the
    // handshake like any other certificate fault and reaches the callback.
    X509_VERIFY_PARAM *parameters = SSL_CTX_get0_param(context);
    X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // An address is checked against the certificate's addresses, a name
    // against its names.
    if (X509_VERIFY_PARAM_set1_ip_asc(parameters, host.constData()) != 1
        && X509_VERIFY_PARAM_set1_host(parameters, host.constData(), size_t(host.size())) != 1) {
        *why = QStringLiteral("cannot check the broker's name %1").arg(QString::fromLatin1(host));
        return nullptr;
    }
    ERR_clear_error(); // what the address parser left behind for a name
    // Fewer reads for a flood of small deliveries: the TLS library takes in
    // what the socket holds, not one record at a time. Nothing stays hidden
    // from the connection thread's poll(), which only waits once a read has
    // come back empty.
    SSL_CTX_set_read_ahead(context, 1);
    SSL_CTX_set_ex_data(context, verificationIndex(), verification);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, noteVerification);
    return socket;
}

QString describeTlsFailure(const TlsVerification &verification, int status, const QByteArray &host)
{
    const QString library = lastTlsLibraryError();
    const QString openssl = QString::fromUtf8(X509_verify_cert_error_string(verification.error));
    switch (verification.error) {
    case X509_V_OK:
        if (status == AMQP_STATUS_SSL_HOSTNAME_VERIFY_FAILED)
            return QStringLiteral("host name mismatch: the certificate is not for %1").arg(QString::fromLatin1(host));
        return QStringLiteral("TLS error: %1")
            .arg(library.isEmpty() ? QString::fromUtf8(amqp_error_string2(status)) : library);
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return QStringLiteral("certificate expired");
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return QStringLiteral("certificate not valid yet");
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return QStringLiteral("unknown CA or self-signed certificate (%1)").arg(openssl);
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return QStringLiteral("host name mismatch: the certificate is not for %1").arg(QString::fromLatin1(host));
    default:
        return QStringLiteral("certificate refused: %1").arg(openssl);
    }
}
