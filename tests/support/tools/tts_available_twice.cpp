// tts_available_twice: asks whether speech is available from four threads at once and then once
// more, and prints the five answers ("true"/"false", one a line). The answer is cached for the
// life of a process, so only a fresh process shows how often the engine was probed.
#include <cstdio>
#include <thread>
#include <vector>

#include "speech.hpp"

int main() {
    bool answers[5] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&answers, i] { answers[i] = orvex::tts_available(); });
    for (auto& t : threads) t.join();
    answers[4] = orvex::tts_available();
    for (bool a : answers) std::puts(a ? "true" : "false");
    return 0;
}
