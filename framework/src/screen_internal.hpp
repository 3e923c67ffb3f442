#pragma once

#include <gtk/gtk.h>

#include "fw/screen.hpp"

namespace fw::detail {
// Main thread only.
Monitor monitor_of(GdkMonitor* monitor);
}  // namespace fw::detail
