// The named arguments of a call, read straight out of the script message that carries them.
#pragma once

#include <jsc/jsc.h>

#include <nlohmann/json.hpp>
#include <string>

#include "fw/gobject.hpp"
#include "fw/invoke.hpp"

namespace fw::detail {

// The payload of `args`, an object whose members are strings, finite numbers, booleans and
// nulls, as the page API sends plain arguments (see scripts/page_api.js). Its JSON value
// equals what nlohmann's parser makes of the JSON.stringify text of the same object: a number
// is an unsigned integer when it is a non-negative integer that JSON writes without an
// exponent and that fits, a signed one when negative, otherwise a floating point number. A
// member of any other kind, which the page API never sends, becomes null; so does `args` when
// it is no object. A string of kHeldTextBytes and more is held in the engine's own text of it
// (see InvokePayload::HeldText) rather than copied.
//
// Strings are taken as UTF-8, names as NUL-terminated text: the page API sends arguments
// with a lone surrogate in a string, or with a NUL in a name, as JSON text instead.
constexpr std::size_t kHeldTextBytes = 4096;
InvokePayload payload_of_plain_args(JSCValue* args);

// A script string's whole text in UTF-8, any U+0000 in it included.
std::string string_text(JSCValue* string_value);
// The same text without a copy: it views `bytes`, which holds it (empty when there is none).
std::string_view engine_text(JSCValue* string_value, GBytesPtr& bytes);

}  // namespace fw::detail
