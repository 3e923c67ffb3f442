// The shell's one capability, which decides which windows and pages may call which command,
// and the command authority resolved from it together with the eleven permission manifests.
#pragma once

#include <string>
#include <vector>

#include "base/capability.hpp"
#include "base/command_authority.hpp"
#include "result.hpp"

namespace orvex {

// Windows by label pattern, webviews by label pattern, whether the application's own pages are
// covered, the remote pages' URL patterns, and the granted permission references.
using AppCapability = fw::Capability;

// Windows "main", "orvex-battle-*" and "private-*"; the shell's own pages and the https pages
// of the panel's host, of the platform's second host and of every sub-domain of the
// platform's domain; "core:default" and the allow- permission of every shell command.
AppCapability app_capability();
// The same with other remote origin patterns in place of the built-in hosts.
AppCapability app_capability(std::vector<std::string> remote_origins);

// "__app-acl__" and the ten core-plugin manifests, by key.
fw::ManifestMap permission_manifests();

// The authority of `app_capability()` (or of the one given) over `permission_manifests()`,
// every pattern compiled; an error text names a pattern or permission that failed.
Result<fw::CommandAuthority> build_command_authority();
Result<fw::CommandAuthority> build_command_authority(const AppCapability& capability);

}  // namespace orvex
