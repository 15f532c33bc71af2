// The tests' certificates, made with openssl in a folder of their own (removed at exit): a test CA
// and another one, the server's RSA key with certificates for "tls.test" (good, expired, revoked
// by the CA's CRL; "web.test" and "mqtt.test" are among their names too), and a client certificate with its key, plain and under the password
// "secret". Made once per process; Ok() false (with openssl's output in Log()) when that failed.
#pragma once

#include <string>

namespace tls_test {

class Pki {
public:
    static const Pki& Get();
    bool Ok() const { return ok_; }
    const std::string& Log() const { return log_; }
    // The path of a file of the folder ("ca.pem", "other_ca.pem", "crl.pem", "server.key",
    // "server.pem", "expired.pem", "revoked.pem", "client.pem", "client.key", "client_enc.key").
    std::string Path(const char* name) const { return dir_ + "/" + name; }
    // Its text ("" when missing).
    std::string Text(const char* name) const;

private:
    Pki();
    bool ok_ = false;
    std::string dir_;
    std::string log_;
};

}  // namespace tls_test
