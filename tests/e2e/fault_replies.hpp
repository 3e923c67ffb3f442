// Replies of the fake platform for tests that break something under the shell's sign-in work.
//
// HeldReply: a reply held back until the test lets it go; the shell's request has arrived and
// its job waits for the answer, which is the moment to break something else.
//
//   HeldReply held;
//   server.platform().on_post("/api/sso/client-session", held.handler(Reply::json(...)));
//   ... wait for the request, break something ...
//   held.release();   // this and every later request is answered at once
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "fake_platform.hpp"
#include "panel_server.hpp"

namespace orvex::e2e {

// Whole sign-on replies: a ticket for any access token, a client session for any ticket, and
// an empty answer to the logout. A test replaces the one that it breaks.
inline const nlohmann::json kWholeTicket = {{"ticket", "tk-e2e-fault-0123456789abcdef"}};
inline const nlohmann::json kWholeSession = {{"user", {{"id", "user_fault"}}},
                                             {"token", "at-e2e-fault-session"},
                                             {"refreshToken", "rt-e2e-fault-0123456789abcdef"}};

inline void answer_sign_on_well(test::PanelServer& s) {
    s.platform().on_post("/api/sso/ticket", test::Reply::json(kWholeTicket));
    s.platform().on_post("/api/sso/client-session", test::Reply::json(kWholeSession));
    s.platform().on_post("/api/auth/logout", test::Reply::text(204, ""));
}

class HeldReply {
public:
    // A handler that answers reply once release() has been called; after `limit` it answers
    // anyway, so that a test that failed before releasing still ends.
    test::FakePlatform::Handler handler(
        test::Reply reply, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        auto s = state_;
        return [s, reply, limit](const test::RecordedRequest&) {
            std::unique_lock lock(s->mu);
            s->changed.wait_for(lock, limit, [&] { return s->released; });
            return reply;
        };
    }

    void release() {
        {
            std::lock_guard lock(state_->mu);
            state_->released = true;
        }
        state_->changed.notify_all();
    }

    ~HeldReply() { release(); }

private:
    struct State {
        std::mutex mu;
        std::condition_variable changed;
        bool released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace orvex::e2e
