// The framework's standard permission tables for its core plugins, held as data so that the
// capability can grant "core:default". Each plugin table ("core:PLUGIN") lists every command
// of its plugin with an allow- and a deny- permission, and a default set of allow-
// permissions; "core" has no permissions, only a default set of the plugin defaults.
#pragma once

#include "base/acl.hpp"

namespace orvex {

// The ten manifests "core", "core:app", ..., "core:window", by key.
fw::ManifestMap core_manifests();

}  // namespace orvex
