// The shell's two routes for the cloud page, on the real system: the desktop shell's dispatch
// interface and the program's own shell call. A URL scheme of the test's own stands in for the
// browser: its handler is the test service, which writes down the command line it was given.
#include <gtest/gtest.h>

#include <exdisp.h>
#include <shlguid.h>

#include <cstdio>
#include <functional>
#include <thread>

#include "platform/address_opener.h"
#include "platform/win32/win32_com.h"
#include "platform/win32/win32_shell.h"
#include "scheme_handler.h"
#include "services_e2e_support.h"

namespace e2e::services {
namespace {

constexpr const wchar_t* kScheme = L"tarshell";
// '&' and '%' as a real address has them: handed to the shell unchanged.
constexpr const char* kAddress = "tarshell://cloud.example/site?id=7&name=R%26D";

// The real routes, but reporting elevation, so the desktop shell's route is tried even where
// the program is not elevated (as under Wine).
class ElevatedRoutes : public tar::ShellRoutes {
  public:
    bool runsElevated() override { return true; }
    bool openThroughDesktopShell(const std::string& address) override {
        failedStep = real.desktopShellFailure(address);
        return failedStep.empty();
    }
    void openDirectly(const std::string& address) override { real.openDirectly(address); }

    tar::Win32ShellRoutes real;
    std::string failedStep;
};

class InlineThreads : public tar::Threads {
  public:
    void startDetached(std::function<void()> work) override { work(); }
};

struct ShellRoutesFixture : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(scheme.registered()); }

    TempDir dir{L"外壳 R&D"};
    RunFile handler =
        makeExeService(dir.file(L"browser & co"), L"browser", "mode=ignore\nexit-after=300\n");
    SchemeHandler scheme{kScheme, handler.path};
};

bool thisProcessIsElevated() {
    HANDLE token = nullptr;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated =
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
        elevation.TokenIsElevated != 0;
    if (token != nullptr) {
        CloseHandle(token);
    }
    return elevated;
}

TEST_F(ShellRoutesFixture, TheProgramsOwnRouteOpensTheAddressUnchanged) {
    tar::Win32ShellRoutes routes;
    // The program runs with this test's rights; under Wine nothing is elevated, so the program
    // takes this route.
    EXPECT_EQ(routes.runsElevated(), thisProcessIsElevated());
    std::thread worker([&] { routes.openDirectly(kAddress); });
    worker.join();
    ASSERT_TRUE(serviceLogShows(handler, "cmdline=")) << "the address was not opened";
    EXPECT_NE(serviceLog(handler).find(kAddress), std::string::npos) << serviceLog(handler);
    EXPECT_EQ(timesOpened(handler), 1);
    // Started by this process, with its rights.
    EXPECT_EQ(serviceValue(handler, "parent"), GetCurrentProcessId()) << serviceLog(handler);
}

// Whether the desktop's shell hands out its windows and its desktop among them, asked as the
// route asks it. A shell started with this test's Wine session registers them a while after its
// window exists, and on a loaded machine that can be after the test has begun.
HRESULT askForShellWindows() {
    HRESULT result = E_FAIL;
    std::thread probe([&] {
        const tar::ComApartment com(tar::kShellApartment);
        tar::ComRef<IShellWindows> windows;
        result = CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER,
                                  IID_IShellWindows, windows.putVoid());
        if (FAILED(result)) {
            return;
        }
        // And its desktop among them (S_FALSE until the desktop has registered itself).
        VARIANT location;
        VariantInit(&location);
        VARIANT root;
        VariantInit(&root);
        long desktopWindow = 0;
        tar::ComRef<IDispatch> desktop;
        result = windows->FindWindowSW(&location, &root, SWC_DESKTOP, &desktopWindow,
                                       SWFO_NEEDDISPATCH, desktop.put());
        if (result == S_OK && desktop.get() == nullptr) {
            result = E_POINTER;
        }
    });
    probe.join();
    return result;
}

TEST_F(ShellRoutesFixture, TheDesktopShellOpensTheAddressUnchanged) {
    HRESULT shell = E_FAIL;
    int asks = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            ++asks;
            return (shell = askForShellWindows()) == S_OK;
        },
        30s))
        << "the desktop's shell never handed out its windows: 0x" << std::hex
        << static_cast<unsigned long>(shell);
    std::printf("the desktop's shell handed out its windows at ask %d\n", asks);
    tar::Win32ShellRoutes routes;
    std::string failedStep = "not run";
    // Off this thread, as the program does it: the route sets COM up on the worker.
    std::thread worker([&] { failedStep = routes.desktopShellFailure(kAddress); });
    worker.join();
    EXPECT_EQ(failedStep, "");
    ASSERT_TRUE(serviceLogShows(handler, "cmdline=", 15s)) << "the address was not opened";
    EXPECT_NE(serviceLog(handler).find(kAddress), std::string::npos) << serviceLog(handler);
    EXPECT_FALSE(waitUntil([&] { return timesOpened(handler) > 1; }, 2s)) << serviceLog(handler);
    // Started by the desktop's shell, at its level, not by this process.
    const auto parent = serviceValue(handler, "parent");
    EXPECT_NE(parent, 0u) << serviceLog(handler);
    EXPECT_NE(parent, GetCurrentProcessId()) << serviceLog(handler);
}

TEST_F(ShellRoutesFixture, AnElevatedOpenOpensExactlyOnceWhicheverRouteTakesIt) {
    ElevatedRoutes routes;
    InlineThreads unused;
    tar::ShellRoute route = tar::ShellRoute::Direct;
    std::thread worker(
        [&] { route = tar::AddressOpener(routes, unused).openOnThisThread(kAddress); });
    worker.join();
    EXPECT_EQ(route == tar::ShellRoute::DesktopShell, routes.failedStep.empty())
        << routes.failedStep;
    ASSERT_TRUE(serviceLogShows(handler, "cmdline=", 15s)) << "the address was not opened";
    EXPECT_NE(serviceLog(handler).find(kAddress), std::string::npos) << serviceLog(handler);
    EXPECT_FALSE(waitUntil([&] { return timesOpened(handler) > 1; }, 2s)) << serviceLog(handler);
}

} // namespace
} // namespace e2e::services
