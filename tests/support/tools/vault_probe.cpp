// Runs every vault operation once in a process of its own and prints one line for each:
// "entry ok", "store error", "load record", "load nothing", ... An error without a text
// prints "error-without-text". Error texts themselves are not printed.
// libsecret keeps its connection to the secret store per process, so a test that wants to see
// the store unreachable has to ask a fresh process.
#include <cstdio>
#include <string>

#include "shared_signin/record.hpp"
#include "shared_signin/vault.hpp"
#include "trace.hpp"

namespace {

template <class R>
void report(const char* operation, const R& result) {
    const char* outcome = "ok";
    if (!result.ok()) outcome = result.error().empty() ? "error-without-text" : "error";
    std::printf("%s %s\n", operation, outcome);
}

}  // namespace

int main() {
    using namespace orvex::signin;
    Vault vault;
    report("entry", vault.entry());
    orvex::test::note_secret("probe-refresh-token-0001");
    auto record = SharedRecord::make("probe", "probe-refresh-token-0001");
    report("store", vault.store(record->to_json()));
    report("get", vault.get_secret());
    auto loaded = load_shared_record(vault);
    if (loaded.ok()) {
        std::printf("load %s\n", *loaded ? "record" : "nothing");
    } else {
        report("load", loaded);
    }
    report("clear", vault.clear());
    return 0;
}
