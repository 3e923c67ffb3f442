// The URL Pattern standard's constructor-string parser: a state machine over the lenient
// token list that cuts a pattern text into its components without canonicalising them.
#include <initializer_list>

#include "base/url_pattern.hpp"
#include "base/url_pattern_tokens.hpp"

namespace fw {
namespace {

using pattern_tokens::Token;
using pattern_tokens::Type;

// init looks for the ":" that proves a protocol, and authority looks ahead for an "@". Neither has
// text of its own: once the answer is known, the scan goes back to the component's start and reads
// it again under the right state.
enum class State {
    init,
    protocol,
    authority,
    username,
    password,
    hostname,
    port,
    pathname,
    search,
    hash,
    done
};

bool one_of(State s, std::initializer_list<State> states) {
    for (State x : states)
        if (s == x) return true;
    return false;
}

class ConstructorParser {
public:
    ConstructorParser(std::string_view input, std::vector<Token> tokens)
        : input_(input), tokens_(std::move(tokens)) {}

    orvex::Result<UrlPatternInit> run() {
        while (index_ < tokens_.size()) {
            increment_ = 1;
            if (tokens_[index_].type == Type::end) {
                if (state_ == State::init) {
                    // No protocol: a relative pattern, which needs a base we never have.
                    rewind();
                    if (is_hash_prefix())
                        change_state(State::hash, 1);
                    else if (is_search_prefix())
                        change_state(State::search, 1);
                    else
                        change_state(State::pathname, 0);
                    index_ += increment_;
                    continue;
                }
                if (state_ == State::authority) {
                    rewind_and_set(State::hostname);
                    index_ += increment_;
                    continue;
                }
                change_state(State::done, 0);
                break;
            }
            // Tokens inside braces are passed over without step(), so a "/" or ":" in there does
            // not split the text. Opening braces are tested first so that nested ones are counted.
            if (tokens_[index_].type == Type::open) {
                ++group_depth_;
                index_ += increment_;
                continue;
            }
            if (group_depth_ > 0) {
                if (tokens_[index_].type == Type::close) {
                    --group_depth_;
                } else {
                    index_ += increment_;
                    continue;
                }
            }
            auto stepped = step();
            if (!stepped) return orvex::Err{stepped.error()};
            index_ += increment_;
        }
        // A named host without a port gets "", the default port. Without a hostname the port stays
        // absent, and UrlPattern::compile() makes it "*".
        if (result_.hostname && !result_.port) result_.port = "";
        // Moves the result out, so run() serves one call per object.
        return std::move(result_);
    }

private:
    orvex::Result<void> step() {
        switch (state_) {
            case State::init:
                if (is_char(index_, ":")) rewind_and_set(State::protocol);
                break;
            case State::protocol:
                if (is_char(index_, ":")) {
                    // Reads the text from component_start_ to index_, so it must run before
                    // change_state() moves both.
                    auto special = protocol_matches_special();
                    if (!special) return orvex::Err{special.error()};
                    special_ = *special;
                    State next = State::pathname;
                    size_t skip = 1;
                    // The skip of 3 passes over "://". A special scheme gets an authority even
                    // without the slashes, while "foo:/bar" skips just the ":" and goes on to the
                    // pathname "/bar".
                    if (is_char(index_ + 1, "/") && is_char(index_ + 2, "/")) {
                        next = State::authority;
                        skip = 3;
                    } else if (special_) {
                        next = State::authority;
                    }
                    change_state(next, skip);
                }
                break;
            case State::authority:
                // Only an "@" before the path, query or hash shows that the authority began with a
                // username; otherwise the same text is the hostname.
                if (is_char(index_, "@"))
                    rewind_and_set(State::username);
                else if (is_char(index_, "/") || is_search_prefix() || is_hash_prefix())
                    rewind_and_set(State::hostname);
                break;
            case State::username:
                if (is_char(index_, ":"))
                    change_state(State::password, 1);
                else if (is_char(index_, "@"))
                    change_state(State::hostname, 1);
                break;
            case State::password:
                if (is_char(index_, "@")) change_state(State::hostname, 1);
                break;
            case State::hostname:
                // In "[::1]:8080" the colons at depth 1 belong to the address, and the one after
                // "]" starts the port.
                if (is_char(index_, "["))
                    ++ipv6_depth_;
                else if (is_char(index_, "]"))
                    --ipv6_depth_;
                else if (is_char(index_, ":") && ipv6_depth_ == 0)
                    change_state(State::port, 1);
                else if (is_char(index_, "/"))
                    change_state(State::pathname, 0);
                else if (is_search_prefix())
                    change_state(State::search, 1);
                else if (is_hash_prefix())
                    change_state(State::hash, 1);
                break;
            case State::port:
                // The "/" is part of the pathname and so is not skipped, whereas "?" and "#" are
                // left out of the components they start.
                if (is_char(index_, "/"))
                    change_state(State::pathname, 0);
                else if (is_search_prefix())
                    change_state(State::search, 1);
                else if (is_hash_prefix())
                    change_state(State::hash, 1);
                break;
            case State::pathname:
                if (is_search_prefix())
                    change_state(State::search, 1);
                else if (is_hash_prefix())
                    change_state(State::hash, 1);
                break;
            case State::search:
                if (is_hash_prefix()) change_state(State::hash, 1);
                break;
            // Only the end of the text ends a hash, so a second "#" stays in it.
            case State::hash:
            case State::done:
                break;
        }
        return {};
    }

    // Null for init, authority and done, which lets change_state() leave those states without
    // storing anything.
    std::optional<std::string>* slot(State s) {
        switch (s) {
            case State::protocol:
                return &result_.protocol;
            case State::username:
                return &result_.username;
            case State::password:
                return &result_.password;
            case State::hostname:
                return &result_.hostname;
            case State::port:
                return &result_.port;
            case State::pathname:
                return &result_.pathname;
            case State::search:
                return &result_.search;
            case State::hash:
                return &result_.hash;
            default:
                return nullptr;
        }
    }

    // Stores the text passed since component_start_, then starts the next component skip tokens
    // further on. Storing has to come first, as component_string() ends at the old index_.
    void change_state(State next, size_t skip) {
        if (auto* s = slot(state_)) *s = component_string();
        // Components that were jumped over are set to a default, since the text has gone past
        // them. At the end of the text this is not done, so what was never reached stays absent.
        if (state_ != State::init && next != State::done) {
            using enum State;
            // "foo:/bar" goes from protocol straight to pathname and gets the hostname "", which
            // accepts only an empty or absent host.
            if (one_of(state_, {protocol, authority, username, password}) &&
                one_of(next, {port, pathname, search, hash}) && !result_.hostname)
                result_.hostname = "";
            if (one_of(state_, {protocol, authority, username, password, hostname, port}) &&
                one_of(next, {search, hash}) && !result_.pathname)
                result_.pathname = special_ ? "/" : "";
            if (one_of(state_,
                       {protocol, authority, username, password, hostname, port, pathname}) &&
                next == hash && !result_.search)
                result_.search = "";
        }
        state_ = next;
        index_ += skip;
        component_start_ = index_;
        increment_ = 0;
    }

    void rewind() {
        index_ = component_start_;
        increment_ = 0;
    }
    // Leaves component_start_ alone and stores nothing, as the same text is about to be read under
    // another state.
    void rewind_and_set(State s) {
        rewind();
        state_ = s;
    }

    // Looking past the list yields the end token, whose empty value equals no separator. The
    // tokenizer adds that token even for empty input, so back() is valid.
    const Token& safe_token(size_t i) const {
        return i < tokens_.size() ? tokens_[i] : tokens_.back();
    }

    // Token positions are byte offsets into input_. The text is cut from there and not joined from
    // token values, so that backslashes survive for compile_component(): "\*" stays an escaped
    // star.
    std::string component_string() const {
        size_t start = safe_token(component_start_).index;
        size_t end = tokens_[index_].index;
        return std::string(input_.substr(start, end - start));
    }

    // A separator counts only as plain text, never as pattern syntax.
    bool is_char(size_t i, std::string_view value) const {
        const Token& t = safe_token(i);
        return t.value == value &&
               (t.type == Type::character || t.type == Type::escaped || t.type == Type::invalid);
    }
    bool is_hash_prefix() const { return is_char(index_, "#"); }
    bool is_search_prefix() const {
        if (is_char(index_, "?")) return true;
        if (tokens_[index_].value != "?") return false;
        if (index_ == 0) return true;
        Type prev = safe_token(index_ - 1).type;
        return prev != Type::name && prev != Type::regexp && prev != Type::close &&
               prev != Type::asterisk;
    }

    // The path of a special scheme defaults to "/", so the parser must know whether the
    // protocol pattern can match one.
    orvex::Result<bool> protocol_matches_special() const {
        auto protocol =
            detail::compile_component(component_string(), UrlComponent::protocol, false);
        if (!protocol) return orvex::Err{protocol.error()};
        for (std::string_view scheme : {"http", "https", "ws", "wss", "ftp", "file"})
            if (protocol->matches(scheme)) return true;
        return false;
    }

    // A view of the caller's text, which has to outlive the parser.
    std::string_view input_;
    std::vector<Token> tokens_;
    UrlPatternInit result_;
    size_t component_start_ = 0, index_ = 0, increment_ = 1;
    int group_depth_ = 0, ipv6_depth_ = 0;
    bool special_ = false;
    State state_ = State::init;
};

}  // namespace

orvex::Result<UrlPatternInit> parse_constructor_string(std::string_view text) {
    auto tokens = pattern_tokens::tokenize(text, true);
    if (!tokens) return orvex::Err{tokens.error()};
    return ConstructorParser(text, std::move(*tokens)).run();
}

}  // namespace fw
