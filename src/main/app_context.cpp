#include "app_context.hpp"

#include "app_capability.hpp"
#include "platform.hpp"

namespace orvex {

Result<AppContext> build_app_context(fw::AssetTable assets) {
    AppContext ctx;
    ctx.config.product_name = std::string(product_name);
    ctx.config.version = std::string(version_text);
    ctx.config.identifier = std::string(app_identifier);
    ctx.config.bundle_icons = bundle_icon_paths();

    ctx.assets = std::make_unique<fw::AssetTable>(std::move(assets));

    auto package = package_info();
    if (!package) return err(package.error());
    ctx.package_info = std::move(package).value();

    auto authority = build_command_authority(app_capability(platform_page_origins()));
    if (!authority) return err(authority.error());
    ctx.authority = std::make_unique<fw::CommandAuthority>(std::move(authority).value());

    ctx.default_window_icon = default_window_icon();
    return ctx;
}

}  // namespace orvex
