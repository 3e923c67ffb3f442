// Certificates made at test time: a throw-away certificate authority and a server certificate
// for 127.0.0.1, localhost and sub.localhost signed by it, so no test ships or trusts a fixed key.
#pragma once

#include <filesystem>

namespace orvex::test {

struct TestCertificate {
    std::filesystem::path ca_file;    // PEM: the authority a client must trust
    std::filesystem::path cert_file;  // PEM: the server's certificate
    std::filesystem::path key_file;   // PEM: the server's private key (0600)
};

// Writes ca.pem, server.pem and server-key.pem into dir (which must exist). Throws
// std::runtime_error when OpenSSL fails.
TestCertificate make_test_certificate(const std::filesystem::path& dir);

}  // namespace orvex::test
