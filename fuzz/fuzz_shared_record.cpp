// The shared record's text reader: any secret another program of the user may have stored.
#include "fuzz_check.hpp"
#include "shared_signin/record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvex::signin;
    const auto record = parse_shared_record(orvex::fuzz::as_text(data, size));
    if (!record) return 0;

    FUZZ_CHECK(record->v() == 1);
    FUZZ_CHECK(is_user_id_valid(record->user_id()));
    FUZZ_CHECK(is_refresh_token_valid(record->refresh_token()));
    // What the shell writes back reads as the same record.
    const auto again = parse_shared_record(record->to_json());
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->user_id() == record->user_id());
    FUZZ_CHECK(again->refresh_token() == record->refresh_token());
    FUZZ_CHECK(again->updated_at() == record->updated_at());
    FUZZ_CHECK(again->to_json() == record->to_json());
    return 0;
}
