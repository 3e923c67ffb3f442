// Where the platform is reached. The shipped program always uses the built-in origin; the
// testing build may be pointed at a local fake platform through two environment variables that
// the shipped program never reads. Only platform.cpp tells the two apart: it is compiled twice,
// into orvex_platform (shipped) and orvex_platform_testing (with ORVEX_TESTING), and every other
// object is compiled once and linked with one of them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvex {

std::string platform_origin();

// The panel's host: the host of the platform origin ("kelo.orvex.ir" as shipped; the fake
// platform's host, without its port, in the testing build).
std::string panel_host();

// The panel address: the origin, the panel's path and its query with the build tag.
std::string panel_address();

// The platform's domain, which the bridge script's origin test accepts with its sub-domains.
// The testing build's platform is one host, so that host is the domain.
std::string platform_domain();

// The origins whose https pages the capability covers, as URL patterns: the panel's host,
// the second host and every sub-domain of the platform's domain. The testing build's fake
// platform listens on a port of its own, which its patterns carry.
std::vector<std::string> platform_page_origins();

// One extra certificate authority that TLS clients trust besides the system's.
std::optional<std::string> extra_ca_file();

// The authority file of the sign-on client: extra_ca_file(), except that the testing build may
// give the client a file of its own (the start-up bench hands it the test's authority with the
// system's bundle, what the shipped program's client reads, while the webview keeps trusting
// the one test authority).
std::optional<std::string> signon_ca_file();

}  // namespace orvex
