// A value or one error: how fallible operations report failure throughout the program.
// Failures travel up as values; only start-up failures end the process.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvex {

// Carries a success value or an error back to the caller. Wrapping the error in Err gives it a
// type of its own, so a return statement stays unambiguous even where T and E are both
// std::string. Callers test ok() before reading either side.
template <class E>
struct Err {
    E error;
};

template <class E>
Err(E) -> Err<E>;
inline Err<std::string> err(std::string text) { return {std::move(text)}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
public:
    // Alternatives are chosen by position, since T and E may be the same type.
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <class F, class = std::enable_if_t<std::is_constructible_v<E, F>>>
    Result(Err<F> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Throws std::bad_variant_access when an error is held.
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const { return std::get<1>(v_); }
    E& error() { return std::get<1>(v_); }

private:
    std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    // A default-constructed result means success, as no error is stored.
    Result() = default;
    template <class F, class = std::enable_if_t<std::is_constructible_v<E, F>>>
    Result(Err<F> e) : e_(E(std::move(e.error))) {}

    bool ok() const { return !e_.has_value(); }
    explicit operator bool() const { return ok(); }
    // Call only when ok() is false: dereferencing an empty optional is undefined and does not
    // throw.
    const E& error() const { return *e_; }

private:
    std::optional<E> e_;
};

}  // namespace orvex
