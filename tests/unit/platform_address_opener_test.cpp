/*
 * Checks how AddressOpener chooses a shell route for an address, and that its background call runs
 * off the caller's thread. FakeShellRoutes answers the elevation and desktop-shell questions from
 * two flags, and records each call with its address and thread. It records under a mutex because
 * openAddress calls it from another thread. Each row of the parameter table gives a flag pair, the
 * exact steps expected and the route openOnThisThread must return.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_threads.h"
#include "platform/address_opener.h"

namespace tar {
namespace {

// The shell's two routes, as scripted by the test; every call is written down with the thread
// that made it.
class FakeShellRoutes : public ShellRoutes {
  public:
    struct Call {
        std::string what;
        std::string address;
        std::thread::id thread;
    };

    // Every route starts with this question, so it heads each expected step list.
    bool runsElevated() override {
        record("elevated?", "");
        return elevated;
    }
    bool openThroughDesktopShell(const std::string& address) override {
        record("desktop shell", address);
        return desktopShellWorks;
    }
    void openDirectly(const std::string& address) override { record("direct", address); }

    // Returns a copy taken under the lock, so a caller can read it while another thread is still
    // recording.
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::string> steps() {
        std::vector<std::string> names;
        for (const auto& call : calls()) {
            names.push_back(call.what);
        }
        return names;
    }

    bool elevated = false;
    bool desktopShellWorks = true;

  private:
    void record(const char* what, const std::string& address) {
        std::lock_guard lock(mutex_);
        calls_.push_back({what, address, std::this_thread::get_id()});
    }
    std::mutex mutex_;
    std::vector<Call> calls_;
};

// '&', '%', blanks and Chinese as a real address may have them.
const std::string kAddress = "http://127.0.0.1:8080/云 管理?id=7&name=R%26D";

struct RouteCase {
    const char* name;
    bool elevated;
    bool desktopShellWorks;
    std::vector<std::string> steps;
    ShellRoute route;
};

class AddressRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P(AddressRoute, ElevatedGoesThroughTheDesktopShellAndFallsBackOnFailure) {
    const RouteCase& c = GetParam();
    FakeShellRoutes routes;
    routes.elevated = c.elevated;
    routes.desktopShellWorks = c.desktopShellWorks;
    test::FakeThreads threads;
    AddressOpener opener(routes, threads);

    // An elevated opener whose desktop shell fails still opens the address through the direct
    // route, and reports that route.
    EXPECT_EQ(opener.openOnThisThread(kAddress), c.route);
    EXPECT_EQ(routes.steps(), c.steps);
    for (const auto& call : routes.calls()) {
        if (call.what != "elevated?") {
            EXPECT_EQ(call.address, kAddress) << call.what; // unchanged on every route
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressRoute,
    ::testing::Values(
        RouteCase{"NotElevated", false, true, {"elevated?", "direct"}, ShellRoute::Direct},
        RouteCase{"ElevatedThroughTheDesktopShell",
                  true,
                  true,
                  {"elevated?", "desktop shell"},
                  ShellRoute::DesktopShell},
        RouteCase{"ElevatedDesktopShellFails",
                  true,
                  false,
                  {"elevated?", "desktop shell", "direct"},
                  ShellRoute::Direct}),
    [](const ::testing::TestParamInfo<RouteCase>& param) { return param.param.name; });

TEST(AddressOpener, OpensOffTheCallingThread) {
    for (bool desktopShellWorks : {true, false}) {
        FakeShellRoutes routes;
        routes.elevated = true;
        routes.desktopShellWorks = desktopShellWorks;
        test::FakeThreads threads;
        AddressOpener opener(routes, threads);
        opener.openAddress(kAddress);
        // The opener's thread must be joined before its calls are read.
        threads.joinAll();
        const auto calls = routes.calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().what, desktopShellWorks ? "desktop shell" : "direct");
        EXPECT_EQ(calls.back().address, kAddress);
        // Every call, the elevation question included, ran on one thread, and that thread is not
        // the test's.
        for (const auto& call : calls) {
            EXPECT_NE(call.thread, std::this_thread::get_id()) << call.what;
            EXPECT_EQ(call.thread, calls.front().thread) << call.what;
        }
    }
}

} // namespace
} // namespace tar
