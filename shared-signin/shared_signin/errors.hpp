// SigninError: how sign-in work reports failure, as the short texts the page and the flags show.
#pragma once

#include <string>

namespace orvex::signin {

struct SigninError {
    enum Kind { Busy, Refused, NoVault, Other } kind;
    std::string other;  // the text of an Other: "unavailable", "bad-reply", "bad-token", ...

    static SigninError busy() { return {Busy, {}}; }
    static SigninError refused() { return {Refused, {}}; }
    static SigninError no_vault() { return {NoVault, {}}; }
    static SigninError of(std::string text) { return {Other, std::move(text)}; }

    std::string text() const {
        switch (kind) {
            case Busy:
                return "busy";
            case Refused:
                return "refused";
            case NoVault:
                return "no-vault";
            case Other:
                break;
        }
        return other;
    }
};

}  // namespace orvex::signin
