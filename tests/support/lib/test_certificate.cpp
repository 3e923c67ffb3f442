/*
 * Builds a two-level certificate chain in memory with OpenSSL and then writes it out as PEM files.
 * The authority comes first, because its key signs the server certificate and its subject name
 * becomes that certificate's issuer. Keys and certificates are held in unique_ptrs with OpenSSL's
 * own free functions, so they are released when check turns a failed step into an exception. No
 * output file is touched until both certificates are signed.
 */
#include "test_certificate.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace orvex::test {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
    void operator()(X509* c) const { X509_free(c); }
};
struct FileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Pkey new_key() {
    Pkey key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    // X509_add_ext stores a copy, so ext is freed here whatever the result, before check can
    // throw.
    const int ok = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    check(ok == 1, "adding an extension");
}

// A certificate for key, named cn, valid from an hour ago for two days. issuer null: self-signed.
Cert new_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key) {
    Cert cert(X509_new());
    check(cert != nullptr, "X509_new");
    // X.509 counts versions from zero: 2 means version 3, the one that has extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // With the top bit clear the first byte is at most 0x7F (0xFF becomes 0x7F), so DER needs no
    // leading zero byte to keep the number positive.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    check(bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr,
          "serial");
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Orvex tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    check(X509_set_pubkey(cert.get(), key) == 1, "public key");

    X509* signer = issuer ? issuer : cert.get();
    // "hash" digests the public key, so the key must be set by now. This extension also precedes
    // the next one, which for a self-signed certificate copies the identifier from the certificate
    // itself.
    add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
    add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    if (!issuer) {
        add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        add_ext(cert.get(), signer, NID_subject_alt_name,
                "IP:127.0.0.1,DNS:localhost,DNS:sub.localhost");
    }
    // Signing comes last because the signature covers all the fields above. X509_sign returns the
    // signature's length, hence the test for more than zero.
    check(X509_sign(cert.get(), issuer ? issuer_key : key, EVP_sha256()) > 0, "signing");
    return cert;
}

std::unique_ptr<FILE, FileClose> open_out(const std::filesystem::path& path, mode_t mode) {
    // The "x" in the open mode below refuses an existing file, so a leftover from an earlier call
    // has to go first.
    std::filesystem::remove(path);
    // fopen asks for 0666 and the umask cuts it down: mode 0600 gives umask 0177 and a file that
    // is 0600 from its creation. The umask belongs to the whole process, so it is put back at
    // once.
    const mode_t old = ::umask(0777 & ~mode);
    std::unique_ptr<FILE, FileClose> f(std::fopen(path.c_str(), "wx"));
    ::umask(old);
    check(f != nullptr, "opening an output file");
    return f;
}

void write_cert(const std::filesystem::path& path, X509* cert) {
    auto f = open_out(path, 0644);
    check(PEM_write_X509(f.get(), cert) == 1, "writing a certificate");
}

}  // namespace

TestCertificate make_test_certificate(const std::filesystem::path& dir) {
    Pkey ca_key = new_key();
    Cert ca = new_cert(ca_key.get(), "Orvex test authority", nullptr, nullptr);
    Pkey key = new_key();
    Cert cert = new_cert(key.get(), "127.0.0.1", ca.get(), ca_key.get());

    TestCertificate out{dir / "ca.pem", dir / "server.pem", dir / "server-key.pem"};
    write_cert(out.ca_file, ca.get());
    write_cert(out.cert_file, cert.get());
    auto f = open_out(out.key_file, 0600);
    check(PEM_write_PrivateKey(f.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "writing the key");
    return out;
}

}  // namespace orvex::test
