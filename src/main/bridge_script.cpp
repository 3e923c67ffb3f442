#include "bridge_script.hpp"

#include <string_view>

#include "bridge_source.hpp"
#include "platform.hpp"

namespace orvex {

namespace {

constexpr std::string_view kDomainPlaceholder = "@ORVEX_PLATFORM_DOMAIN@";

}  // namespace

const std::string& bridge_script() {
    // The file carries a placeholder rather than the domain so that the one file serves the
    // shipped program and the testing build, whose platform is a local fake.
    static const std::string script = [] {
        std::string text(bridge_source());
        const std::string domain = platform_domain();
        for (auto at = text.find(kDomainPlaceholder); at != std::string::npos;
             at = text.find(kDomainPlaceholder, at + domain.size())) {
            text.replace(at, kDomainPlaceholder.size(), domain);
        }
        return text;
    }();
    return script;
}

}  // namespace orvex
