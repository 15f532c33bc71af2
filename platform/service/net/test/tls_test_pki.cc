/*
 * Builds a throwaway certificate folder by running a shell script over the openssl command line,
 * then hands out paths and file texts from it. The first Get() runs the constructor, which makes
 * the folder, writes the script into it, runs it and keeps its output. The script's order matters:
 * the CA comes before what it signs, and the revocation before the CRL that lists it.
 */
#include "tls_test_pki.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tls_test {
namespace {

// One CA run by "openssl ca" (start and end dates of its choosing, revocation, a CRL).
constexpr const char* kScript = R"(set -e
cat > ca.cnf <<END
[ca]
default_ca = test
[test]
dir = .
database = ./index.txt
new_certs_dir = .
certificate = ./ca.pem
private_key = ./ca.key
serial = ./serial
default_md = sha256
policy = any
default_days = 30
default_crl_days = 30
copy_extensions = copy
unique_subject = no
[any]
commonName = supplied
END
: > index.txt
echo 01 > serial
ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
openssl req -x509 $ec -keyout ca.key -out ca.pem -days 30 -subj "/CN=Test CA"
openssl req -x509 $ec -keyout other_ca.key -out other_ca.pem -days 30 -subj "/CN=Other CA"
openssl genrsa -out server.key 2048
openssl req -new -key server.key -out server.csr -subj "/CN=tls.test" -addext "subjectAltName=DNS:tls.test,DNS:web.test,DNS:mqtt.test"
openssl ca -batch -config ca.cnf -notext -in server.csr -out server.pem
openssl ca -batch -config ca.cnf -notext -in server.csr -out expired.pem -startdate 20200101000000Z -enddate 20200201000000Z
openssl ca -batch -config ca.cnf -notext -in server.csr -out revoked.pem
openssl req -x509 -key server.key -out self_signed.pem -days 30 -subj "/CN=tls.test" -addext "subjectAltName=DNS:tls.test"
openssl ca -batch -config ca.cnf -revoke revoked.pem
openssl ca -batch -config ca.cnf -gencrl -out crl.pem
openssl req -new $ec -keyout client.key -out client.csr -subj "/CN=module"
openssl ca -batch -config ca.cnf -notext -in client.csr -out client.pem
openssl ec -in client.key -aes256 -passout pass:secret -out client_enc.key
)";

void RemoveFolder(const std::string& dir)
{
    // The error_code overload reports failure without a filesystem exception, which would end the
    // process if it left an exit handler.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace

const Pki& Pki::Get()
{
    // Constructed on the first call only, so a failed run is not retried.
    static const Pki pki;
    return pki;
}

Pki::Pki()
{
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/hx_tls_pki_XXXXXX";
    if (mkdtemp(pattern) == nullptr) { return; }
    dir_ = pattern;
    // atexit takes a plain function without captures, so the path needs static storage; built
    // before the handler is registered, it outlives the handler's run.
    static std::string removed;
    removed = dir_;
    std::atexit([] { RemoveFolder(removed); });
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before sh reads it.
    std::ofstream(Path("make.sh")) << kScript;
    const std::string command = "cd " + dir_ + " && sh make.sh > make.log 2>&1";
    // With set -e the script stops at its first failing command, and that status arrives here as
    // non-zero.
    ok_ = std::system(command.c_str()) == 0;
    log_ = Text("make.log");
}

std::string Pki::Text(const char* name) const
{
    std::ifstream in(Path(name));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace tls_test
