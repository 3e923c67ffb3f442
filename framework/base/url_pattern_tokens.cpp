/*
 * Splits pattern text into typed tokens, each with its byte offset in the input. Tokenizer::run()
 * reads one code point at a time: next() and seek() load it into cp_ and move next_, while index_
 * stays at the start of the current token until add() stores that token and moves on. Malformed
 * input goes through error(), which either makes the whole call fail or, in lenient mode, leaves
 * an invalid token and lets the scan continue. An end token closes the list.
 */
#include "base/url_pattern_tokens.hpp"

namespace fw::pattern_tokens {
namespace {

// Length of the UTF-8 sequence that starts with `b` (1 for a stray byte).
size_t sequence_length(unsigned char b) {
    // Judges by the first byte alone: 0xC3 gives 2, and a continuation byte such as 0x80 gives 1.
    if (b >= 0xF0) return 4;
    if (b >= 0xE0) return 3;
    if (b >= 0xC0) return 2;
    return 1;
}

// Names follow JavaScript identifiers; every non-ASCII code point is taken as an identifier
// character, which only matters for pattern texts that use names (and those are refused).
bool name_char(std::string_view cp, bool first) {
    auto c = static_cast<unsigned char>(cp[0]);
    if (c >= 0x80) return true;
    if (c == '$' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    // A digit cannot start a name, so the ":" of ":8080" can still mark a port.
    return !first && c >= '0' && c <= '9';
}

class Tokenizer {
public:
    Tokenizer(std::string_view input, bool lenient) : input_(input), lenient_(lenient) {}

    orvex::Result<std::vector<Token>> run() {
        while (index_ < input_.size()) {
            seek(index_);
            if (cp_ == "*") {
                add_default(Type::asterisk);
            } else if (cp_ == "+" || cp_ == "?") {
                add_default(Type::other_modifier);
            } else if (cp_ == "\\") {
                if (next_ >= input_.size()) {
                    if (!error(next_, index_)) return orvex::err("pattern ends with \"\\\"");
                    continue;
                }
                // The value leaves the backslash out, but the token's index still points at it, so
                // a component cut at this token ends before the backslash.
                size_t escaped_index = next_;
                next();
                add(Type::escaped, next_, escaped_index, next_ - escaped_index);
            } else if (cp_ == "{") {
                add_default(Type::open);
            } else if (cp_ == "}") {
                add_default(Type::close);
            } else if (cp_ == ":") {
                // seek() overwrites next_, so pos keeps track of the name's end by itself.
                size_t pos = next_, start = next_;
                while (pos < input_.size()) {
                    seek(pos);
                    if (!name_char(cp_, pos == start)) break;
                    pos = next_;
                }
                if (pos <= start) {
                    // The ":" of "://" ends up here. In lenient mode error() has already moved
                    // index_ past it, hence the plain continue.
                    if (!error(start, index_)) return orvex::err("pattern has an empty name");
                    continue;
                }
                add(Type::name, pos, start, pos - start);
            } else if (cp_ == "(") {
                auto r = regexp();
                if (!r) return orvex::Err{r.error()};
            } else {
                add_default(Type::character);
            }
        }
        add(Type::end, index_, index_, 0);
        return std::move(tokens_);
    }

private:
    void next() {
        size_t len = sequence_length(static_cast<unsigned char>(input_[next_]));
        // A sequence cut off by the end of the input is shortened to the bytes that are left.
        if (next_ + len > input_.size()) len = input_.size() - next_;
        cp_ = input_.substr(next_, len);
        next_ += len;
    }
    void seek(size_t pos) {
        next_ = pos;
        next();
    }
    void add(Type type, size_t next_pos, size_t value_pos, size_t value_len) {
        // Records index_ as the token's position, so it must run before index_ moves.
        tokens_.push_back({type, index_, std::string(input_.substr(value_pos, value_len))});
        index_ = next_pos;
    }
    void add_default(Type type) { add(type, next_, index_, next_ - index_); }
    // False under the strict policy (the caller fails); otherwise an invalid token.
    bool error(size_t next_pos, size_t value_pos) {
        if (!lenient_) return false;
        add(Type::invalid, next_pos, value_pos, next_pos - value_pos);
        return true;
    }

    orvex::Result<void> regexp() {
        int depth = 1;
        size_t pos = next_, start = next_;
        bool failed = false;
        while (pos < input_.size()) {
            seek(pos);
            bool ascii = static_cast<unsigned char>(cp_[0]) < 0x80;
            if (!ascii || (pos == start && cp_ == "?")) {
                failed = true;
                break;
            }
            // An escaped character is stepped over together with its backslash, so "\)" does not
            // close the group.
            if (cp_ == "\\") {
                if (next_ >= input_.size()) {
                    failed = true;
                    break;
                }
                next();
                if (static_cast<unsigned char>(cp_[0]) >= 0x80) {
                    failed = true;
                    break;
                }
                pos = next_;
                continue;
            }
            if (cp_ == ")") {
                if (--depth == 0) {
                    pos = next_;
                    break;
                }
            } else if (cp_ == "(") {
                // A nested group must begin with "(?". The "?" is only peeked at: next_ goes back
                // so that the loop reads it as ordinary content.
                ++depth;
                if (next_ >= input_.size()) {
                    failed = true;
                    break;
                }
                size_t temporary = next_;
                next();
                if (cp_ != "?") {
                    failed = true;
                    break;
                }
                next_ = temporary;
            }
            pos = next_;
        }
        // For "(ab)" at 0, start is 1 and pos is 4, so the length is 4 - 1 - 1 = 2; "()" gives 0
        // and is refused. At depth 0 pos is already past the ")", so the subtraction does not
        // wrap.
        if (!failed && depth == 0 && pos - start - 1 > 0) {
            add(Type::regexp, pos, start, pos - start - 1);
            return {};
        }
        // Lenient mode marks just the "(" as invalid and resumes right after it, whatever the loop
        // has read ahead.
        if (!error(start, index_)) return orvex::err("pattern has a malformed group");
        return {};
    }

    std::string_view input_;
    bool lenient_;
    std::vector<Token> tokens_;
    size_t index_ = 0, next_ = 0;
    std::string_view cp_;
};

}  // namespace

orvex::Result<std::vector<Token>> tokenize(std::string_view input, bool lenient) {
    return Tokenizer(input, lenient).run();
}

}  // namespace fw::pattern_tokens
