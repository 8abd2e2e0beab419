// The cloud-management address, opened from the button and from the tray menu while the services
// run. A URL scheme of the test's own stands in for the browser: its handler is the test service,
// which writes down the command line it was given.
#include <gtest/gtest.h>

#include "scheme_handler.h"
#include "services_e2e_support.h"

namespace e2e::services {
namespace {

constexpr const wchar_t* kScheme = L"tarcloud";
// '&' and '%' as a real address has them: handed to the shell unchanged.
constexpr const char* kAddress = "tarcloud://cloud.example/site?id=7&name=R%26D";

TEST(ServicesCloud, ButtonAndMenuOpenTheAddressOnlyWhileTheServicesRun) {
    TempDir dir(L"云 管理");
    const RunFile handler =
        makeExeService(dir.file(L"browser & co"), L"browser", "mode=ignore\nexit-after=300\n");
    SchemeHandler scheme(kScheme, handler.path);
    ASSERT_TRUE(scheme.registered());
    const RunFile ai = makeExeService(dir.file(L"ai dir"), L"ai", "mode=ctrl-c\n");
    Program program(
        dir, settingsText(dir.file(L"R&D tessel\\tessel.exe"), ai.path, false, false, kAddress));
    ASSERT_TRUE(program.start());
    ASSERT_NE(program.waitForMainWindow(), nullptr) << "exit code " << program.exitCode();
    ASSERT_TRUE(program.waitForLog("～★　软件设置已更新　★～")) << program.logText();
    const HWND cloud = program.control("云管理");
    ASSERT_NE(cloud, nullptr);

    // With an address but no service running, the button shows and does nothing.
    EXPECT_TRUE(waitUntil([&] { return IsWindowVisible(cloud) && !IsWindowEnabled(cloud); }, 5s));
    click(cloud);
    EXPECT_FALSE(waitUntil([&] { return fileExists(handler.logPath); }, 2s))
        << "a disabled button opened the address";

    ASSERT_TRUE(program.clickButton("启动"));
    ASSERT_TRUE(program.waitForLog("～★　后台服务启动完成　★～", 15s)) << program.logText();
    ASSERT_TRUE(waitUntil([&] { return IsWindowEnabled(cloud) != FALSE; }, 5s));
    saveScreenshot(program.mainWindow(), L"services_cloud_running");

    click(cloud);
    ASSERT_TRUE(serviceLogShows(handler, "cmdline=")) << "the address was not opened";
    EXPECT_NE(serviceLog(handler).find(kAddress), std::string::npos) << serviceLog(handler);
    EXPECT_EQ(timesOpened(handler), 1);

    // The tray menu's first item, "打开云管理", does the same.
    ASSERT_TRUE(chooseTrayMenuItem(program, 1, L"services_cloud_tray_menu"));
    EXPECT_TRUE(waitUntil([&] { return timesOpened(handler) == 2; }, 10s)) << serviceLog(handler);
}

} // namespace
} // namespace e2e::services
