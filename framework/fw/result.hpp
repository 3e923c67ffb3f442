// The framework reports failures as the program-wide result type: a value or one error text.
#pragma once

#include <result.hpp>  // the program-wide type, in common/

namespace fw {

using orvex::Err;
using orvex::err;
using orvex::Result;

}  // namespace fw
