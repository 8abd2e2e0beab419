// The code that turns a WMI Win32_Process object into a process event, run on real objects.
// Wine's WMI answers a plain query of Win32_Process (its event queries fail) with the name, the
// identifier and, for the asking process, the command line: enough to show the types are read
// right (a wrong one would give every event the identifier 0).
#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <optional>
#include <vector>

#include "platform/win32/win32_wmi_process_object.h"
#include "toolkit_e2e_support.h"

namespace tar::toolkit_e2e {
namespace {

// Every Win32_Process WMI lists now, as events; the variant type of the first ProcessId seen.
struct WmiProcesses {
    std::vector<ProcessEvent> events;
    VARTYPE processIdType = VT_EMPTY;
};

std::optional<WmiProcesses> queryWin32Processes() {
    WmiProcesses result;
    IWbemLocator* locator = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(&locator)))) {
        return std::nullopt;
    }
    IWbemServices* services = nullptr;
    BSTR nameSpace = SysAllocString(L"ROOT\\CIMV2");
    const HRESULT connected = locator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0,
                                                     nullptr, nullptr, &services);
    SysFreeString(nameSpace);
    locator->Release();
    if (FAILED(connected)) {
        return std::nullopt;
    }
    IEnumWbemClassObject* enumerator = nullptr;
    BSTR language = SysAllocString(L"WQL");
    BSTR query = SysAllocString(L"SELECT * FROM Win32_Process");
    const HRESULT executed =
        services->ExecQuery(language, query, WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY,
                            nullptr, &enumerator);
    SysFreeString(query);
    SysFreeString(language);
    services->Release();
    if (FAILED(executed) || enumerator == nullptr) {
        return std::nullopt;
    }
    for (;;) {
        IWbemClassObject* object = nullptr;
        ULONG returned = 0;
        if (enumerator->Next(5000, 1, &object, &returned) != WBEM_S_NO_ERROR || returned == 0) {
            break;
        }
        if (result.processIdType == VT_EMPTY) {
            VARIANT value;
            VariantInit(&value);
            if (SUCCEEDED(object->Get(L"ProcessId", 0, &value, nullptr, nullptr))) {
                result.processIdType = value.vt;
            }
            VariantClear(&value);
        }
        result.events.push_back(processEventFromWmi(object, ProcessEventKind::Created));
        object->Release();
    }
    enumerator->Release();
    return result;
}

TEST(ProcessEventsFromWmi, RealWin32ProcessObjectsBecomeTheirEvents) {
    RealToolkit real;
    TestFolder folder("WMI 服务 R&D");
    ServiceSlot slot;
    const RunFile run = makeRunFile(folder.path(), RunKind::Exe, "mode=ignore\n");
    ASSERT_TRUE(real.toolkit.startProgram(run.path, slot));
    const ProcessRef service = slot.get().process;

    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    const auto processes = queryWin32Processes();
    CoUninitialize();
    ASSERT_TRUE(processes.has_value());
    std::printf("%zu processes; ProcessId comes as variant type %u\n", processes->events.size(),
                static_cast<unsigned>(processes->processIdType));

    const ProcessEvent* ours = nullptr;
    const ProcessEvent* driver = nullptr;
    for (const auto& event : processes->events) {
        EXPECT_EQ(event.kind, ProcessEventKind::Created);
        if (event.processId == service.pid) {
            ours = &event;
        }
        if (event.processId == GetCurrentProcessId()) {
            driver = &event;
        }
    }
    ASSERT_NE(ours, nullptr) << "no object with the service's identifier " << service.pid;
    EXPECT_EQ(ours->name, "launcher.exe");
    // WMI may leave out the command line of another process, the path and the creation time
    // (Wine gives none of them); what it gives must be the process's own. The service was
    // started with its quoted path as its command line.
    if (ours->commandLine) {
        EXPECT_EQ(*ours->commandLine, "\"" + run.path + "\"");
    }
    if (ours->executablePath) {
        EXPECT_EQ(*ours->executablePath, run.path);
    }
    EXPECT_FALSE(creationTimesDiffer(ours->createdAt, service.createdAt));

    // Our own process's command line is there everywhere.
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->name, "e2e_tests.exe");
    ASSERT_TRUE(driver->commandLine.has_value());
    EXPECT_EQ(*driver->commandLine, ui::narrow(GetCommandLineW()));
}

} // namespace
} // namespace tar::toolkit_e2e
